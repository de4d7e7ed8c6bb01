#pragma once
// The helper's temperature sensor: a framework connection with the vendor's module loaded (and on
// AMD a second one with the power-management table), read once per sample.

#include <cstdint>
#include <optional>

#include "analysis_records.hpp"
#include "pawnio/pawnio.hpp"
#include "sensor/energy_counter.hpp"
#include "sensor/vendor_reads.hpp"

namespace quorvane {

struct TemperatureSensor {
    // Absent: the sensor is unavailable and every read gives nothing.
    std::optional<PawnIoHandle> connection;
    EnergyCounterState energy;
    // AMD only, and only when its version was accepted.
    std::optional<PawnIoHandle> pm_table;
    std::uint32_t logical = 0;
    CpuVendor vendor = CpuVendor::Other;

    TemperatureSensor() = default;
    TemperatureSensor(TemperatureSensor &&) noexcept = default;
    TemperatureSensor &operator=(TemperatureSensor &&) noexcept;
    // The vendor connection is released before the power-management-table connection.
    ~TemperatureSensor();
};

// Logical processors for the sensor: the topology's thread count, else the system's processor
// count, else 8.
std::uint32_t sensor_logical_count(std::optional<std::uint32_t> threads,
                                   std::uint32_t system_count);

// Never fails; the result may be unavailable (no framework, another vendor, a refused module).
TemperatureSensor open_temperature_sensor(std::optional<CpuIdentity> identity);
TemperatureReadings read_temperatures(TemperatureSensor &sensor);
std::optional<float> read_tjmax(TemperatureSensor &sensor);
// Updates the energy bookkeeping; tick is the one the caller puts into its record.
std::optional<float> read_package_power(TemperatureSensor &sensor, std::uint64_t tick);
void release_temperature_sensor(TemperatureSensor &sensor);

} // namespace quorvane
