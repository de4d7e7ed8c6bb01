#pragma once
// The per-vendor temperature reads, over any way of calling the loaded module's functions.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sensor/processor_affinity.hpp"

namespace quorvane {

struct TemperatureZone {
    std::string label;
    float celsius = 0.0F;

    friend bool operator==(const TemperatureZone &, const TemperatureZone &) = default;
};

struct TemperatureReadings {
    std::vector<TemperatureZone> zones;
    std::optional<float> package;
};

// Calls one module function with its inputs and output capacity; nothing when the call failed.
using ModuleCall = std::function<std::optional<std::vector<std::uint64_t>>(
    std::string_view name, std::span<const std::uint64_t> inputs, std::size_t capacity)>;

// One MSR through ioctl_read_msr; nothing when the call failed or gave no output.
std::optional<std::uint64_t> read_msr(const ModuleCall &call, std::uint32_t msr);

// Intel: TjMax, the package status and each logical processor's status, pinned to it in turn.
TemperatureReadings read_intel_temperatures(const ModuleCall &call, ProcessorAffinity &affinity,
                                            std::uint32_t logical);

// AMD: Tctl as the package, then the CCDs, under the register mutex. Nothing when the Tctl read
// itself failed.
std::optional<TemperatureReadings> read_amd_temperatures(const ModuleCall &call);

// AMD: the core temperatures of an accepted power-management table, labelled by position.
std::vector<TemperatureZone> read_pm_table_cores(const ModuleCall &call, std::uint32_t logical);

} // namespace quorvane
