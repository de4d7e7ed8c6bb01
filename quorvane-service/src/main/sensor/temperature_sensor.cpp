/*
 * Opens the driver framework with the module image for the detected vendor and reads temperatures,
 * TjMax and package power through it. open_temperature_sensor fixes the vendor and logical count
 * and loads the connection, plus a second power-management table connection on AMD. The read
 * functions wrap a connection in a ModuleCall and hand it to the vendor-specific readers. Package
 * power keeps state across calls in sensor.energy, and release_temperature_sensor drops both
 * connections.
 */
#include "sensor/temperature_sensor.hpp"

#include "cpu/core_counts.hpp"
#include "sensor/module_images.hpp"
#include "sensor/register_decoding.hpp"

namespace quorvane {
namespace {

constexpr std::uint32_t default_logical = 8;
constexpr std::size_t pm_version_capacity = 2;

ModuleCall module_call(PawnIoHandle &handle) {
    // The lambda holds the handle by reference, so the returned call must not outlive the
    // connection it wraps.
    return [&handle](std::string_view name, std::span<const std::uint64_t> inputs,
                     std::size_t capacity) -> std::optional<std::vector<std::uint64_t>> {
        auto result = call_module_function(handle, name, inputs, capacity);
        if (!result) {
            return std::nullopt;
        }
        return std::move(*result);
    };
}

std::optional<PawnIoHandle> open_with_module(std::span<const unsigned char> image) {
    auto handle = open_pawnio();
    if (!handle || !load_module(*handle, image)) {
        return std::nullopt;
    }
    return std::move(*handle);
}

// The power-management table is kept only when it resolves to the one version we decode.
std::optional<PawnIoHandle> open_pm_table(std::span<const unsigned char> image) {
    std::optional<PawnIoHandle> handle = open_with_module(image);
    if (!handle) {
        return std::nullopt;
    }
    const auto version =
        call_module_function(*handle, "ioctl_resolve_pm_table", {}, pm_version_capacity);
    // An empty reply or any version other than pm_table_version drops the handle and leaves
    // pm_table empty.
    if (!version || version->empty() || version->front() != pm_table_version) {
        return std::nullopt;
    }
    return handle;
}

std::optional<std::uint32_t> thread_count() {
    const auto counts = core_counts();
    if (!counts) {
        return std::nullopt;
    }
    return counts->threads;
}

} // namespace

TemperatureSensor &TemperatureSensor::operator=(TemperatureSensor &&other) noexcept {
    if (this != &other) {
        // The target's own connections are closed before the other sensor's are moved in; energy
        // state, logical count and vendor are plain copies.
        release_temperature_sensor(*this);
        connection = std::move(other.connection);
        energy = other.energy;
        pm_table = std::move(other.pm_table);
        logical = other.logical;
        vendor = other.vendor;
    }
    return *this;
}

TemperatureSensor::~TemperatureSensor() { release_temperature_sensor(*this); }

std::uint32_t sensor_logical_count(std::optional<std::uint32_t> threads,
                                   std::uint32_t system_count) {
    if (threads) {
        return *threads;
    }
    // Thread count first, then the system's count, then 8. For example, no topology and a system
    // count of 0 give 8.
    return system_count != 0 ? system_count : default_logical;
}

TemperatureSensor open_temperature_sensor(std::optional<CpuIdentity> identity) {
    TemperatureSensor sensor;
    sensor.vendor = identity ? identity->vendor : CpuVendor::Other;
    sensor.logical = sensor_logical_count(thread_count(), system_processor_count());
    const ModuleImages images = module_images();
    std::span<const unsigned char> image;
    switch (sensor.vendor) {
    case CpuVendor::Intel: image = images.intel; break;
    case CpuVendor::Amd: image = images.amd; break;
    case CpuVendor::Other: return sensor;
    }
    // Other vendors never open the framework at all: there is no module for them.
    sensor.connection = open_with_module(image);
    // The table connection is only tried when the main AMD connection opened.
    if (sensor.connection && sensor.vendor == CpuVendor::Amd) {
        sensor.pm_table = open_pm_table(images.pm_table);
    }
    return sensor;
}

TemperatureReadings read_temperatures(TemperatureSensor &sensor) {
    if (!sensor.connection) {
        return {};
    }
    const ModuleCall call = module_call(*sensor.connection);
    if (sensor.vendor == CpuVendor::Intel) {
        // read_intel_temperatures is given a fresh ThreadAffinity on each call.
        ThreadAffinity affinity;
        return read_intel_temperatures(call, affinity, sensor.logical);
    }
    if (sensor.vendor != CpuVendor::Amd) {
        return {};
    }
    // A failed AMD read yields empty readings, but the power-management table core zones are still
    // appended after it.
    TemperatureReadings readings = read_amd_temperatures(call).value_or(TemperatureReadings{});
    if (sensor.pm_table) {
        for (TemperatureZone &zone :
             read_pm_table_cores(module_call(*sensor.pm_table), sensor.logical)) {
            readings.zones.push_back(std::move(zone));
        }
    }
    return readings;
}

std::optional<float> read_tjmax(TemperatureSensor &sensor) {
    if (!sensor.connection || sensor.vendor != CpuVendor::Intel) {
        return std::nullopt;
    }
    const auto target = read_msr(module_call(*sensor.connection), msr_temperature_target);
    const auto tjmax = target ? decode_tjmax(*target) : std::nullopt;
    if (!tjmax) {
        return std::nullopt;
    }
    return static_cast<float>(*tjmax);
}

std::optional<float> read_package_power(TemperatureSensor &sensor, std::uint64_t tick) {
    if (!sensor.connection) {
        return std::nullopt;
    }
    const ModuleCall call = module_call(*sensor.connection);
    // The energy unit is read only once. If that read fails, the stage stays UnitUnknown and the
    // next call tries again.
    if (sensor.energy.state == EnergyCounterState::Stage::UnitUnknown) {
        const auto unit = read_msr(call, msr_energy_unit);
        if (!unit) {
            return std::nullopt;
        }
        sensor.energy.unit = decode_energy_unit(*unit);
        sensor.energy.state = EnergyCounterState::Stage::NoPreviousSample;
    }
    const auto counter = read_msr(call, msr_package_energy);
    if (!counter) {
        return std::nullopt;
    }
    // Only the low 32 bits of the counter are used, matching the 32-bit wrap that energy_sample
    // handles.
    return energy_sample(sensor.energy, static_cast<std::uint32_t>(*counter), tick);
}

void release_temperature_sensor(TemperatureSensor &sensor) {
    sensor.connection.reset();
    sensor.pm_table.reset();
}

} // namespace quorvane
