/*
 * Reads CPU temperatures through a ModuleCall that runs one named module function. Intel reads
 * decode every status register against TjMax, pinning the thread to each logical processor in turn
 * for the per-core values. AMD reads take Tctl and the CCDs from SMN registers under the register
 * mutex, or take core values from a refreshed power-management table. A failed read drops only its
 * own value unless noted.
 */
#include "sensor/vendor_reads.hpp"

#include <array>
#include <string>

#include "sensor/register_decoding.hpp"
#include "sensor/register_mutex.hpp"

namespace quorvane {
namespace {

constexpr std::uint32_t affinity_mask_bits = 64;
constexpr std::size_t pm_table_words = 1024;

std::optional<std::uint64_t> first_output(const std::optional<std::vector<std::uint64_t>> &out) {
    if (!out || out->empty()) {
        return std::nullopt;
    }
    return out->front();
}

// Returns the whole output, not just its first word, so a caller can tell a failed call (nothing)
// from an empty result.
std::optional<std::vector<std::uint64_t>> read_smn(const ModuleCall &call, std::uint32_t address) {
    const std::array<std::uint64_t, 1> inputs{address};
    return call("ioctl_read_smn", inputs, 1);
}

std::optional<float> read_processor_zone(const ModuleCall &call, ProcessorAffinity &affinity,
                                         std::uint32_t index, std::uint32_t tjmax) {
    if (!affinity.pin(index)) {
        return std::nullopt;
    }
    // The pin counts only if the thread really runs on the requested processor; otherwise the
    // status would belong to another core, so nothing is read.
    if (affinity.current_processor() != index) {
        affinity.restore();
        return std::nullopt;
    }
    const std::optional<std::uint64_t> status = read_msr(call, msr_therm_status);
    affinity.restore();
    if (!status) {
        return std::nullopt;
    }
    return decode_intel_thermal_status(*status, tjmax);
}

} // namespace

std::optional<std::uint64_t> read_msr(const ModuleCall &call, std::uint32_t msr) {
    const std::array<std::uint64_t, 1> inputs{msr};
    return first_output(call("ioctl_read_msr", inputs, 1));
}

TemperatureReadings read_intel_temperatures(const ModuleCall &call, ProcessorAffinity &affinity,
                                            std::uint32_t logical) {
    TemperatureReadings readings;
    const std::optional<std::uint64_t> target = read_msr(call, msr_temperature_target);
    // Every status is decoded against TjMax, so without it nothing is returned at all, not even
    // the package.
    const std::optional<std::uint32_t> tjmax = target ? decode_tjmax(*target) : std::nullopt;
    if (!tjmax) {
        return readings;
    }
    if (const auto package = read_msr(call, msr_package_therm_status)) {
        readings.package = decode_intel_thermal_status(*package, *tjmax);
    }
    for (std::uint32_t i = 0; i < logical && i < affinity_mask_bits; ++i) {
        if (const auto celsius = read_processor_zone(call, affinity, i, *tjmax)) {
            // Labels keep the processor index, so a core whose read fails leaves a gap, as in Core
            // 0 followed by Core 2.
            readings.zones.push_back({"Core " + std::to_string(i), *celsius});
        }
    }
    return readings;
}

std::optional<TemperatureReadings> read_amd_temperatures(const ModuleCall &call) {
    const RegisterMutexLock lock;
    const std::optional<std::vector<std::uint64_t>> tctl = read_smn(call, smn_tctl);
    if (!tctl) {
        return std::nullopt;
    }
    TemperatureReadings readings;
    // A Tctl call that succeeded with no output leaves the package absent, but the CCDs are still
    // read.
    if (!tctl->empty()) {
        readings.package = decode_tctl(static_cast<std::uint32_t>(tctl->front()));
    }
    for (std::uint32_t i = 0; i < ccd_count; ++i) {
        // Each CCD register lies 4 bytes after the previous one, so CCD 2 is read at smn_ccd_base
        // + 8. A failed or empty read ends the loop, while a value that decode_ccd rejects is only
        // skipped.
        const std::optional<std::uint64_t> raw = first_output(read_smn(call, smn_ccd_base + 4 * i));
        if (!raw) {
            break;
        }
        if (const auto celsius = decode_ccd(static_cast<std::uint32_t>(*raw))) {
            readings.zones.push_back({"CCD" + std::to_string(i), *celsius});
        }
    }
    return readings;
}

std::vector<TemperatureZone> read_pm_table_cores(const ModuleCall &call, std::uint32_t logical) {
    std::vector<TemperatureZone> zones;
    if (!call("ioctl_update_pm_table", {}, 0)) {
        return zones;
    }
    const std::optional<std::vector<std::uint64_t>> table =
        call("ioctl_read_pm_table", {}, pm_table_words);
    if (!table) {
        return zones;
    }
    for (const float celsius : decode_pm_table_cores(*table, logical)) {
        // Labels come from the count of zones already kept, so they run Core 0, Core 1 and so on
        // without gaps.
        zones.push_back({"Core " + std::to_string(zones.size()), celsius});
    }
    return zones;
}

} // namespace quorvane
