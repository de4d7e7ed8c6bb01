/*
 * Pure decoders that turn raw Intel and AMD thermal and energy register values into degrees
 * Celsius or joules per step. Each temperature passes through plausible_celsius before it is
 * returned.
 */
#include "sensor/register_decoding.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorvane {
namespace {

constexpr float min_celsius = 5.0F;
constexpr float max_celsius = 125.0F;
constexpr std::uint32_t min_tjmax = 85;
constexpr std::uint64_t reading_valid = 1ULL << 31U;
constexpr std::int64_t amd_offset_millis = 49000;
constexpr std::int64_t amd_step_millis = 125;
constexpr std::size_t pm_core_entry = 215;
constexpr std::uint32_t pm_max_cores = 8;

std::optional<float> plausible(float celsius) {
    if (!plausible_celsius(celsius)) {
        return std::nullopt;
    }
    return celsius;
}

float millis_to_celsius(std::int64_t millis) {
    return static_cast<float>(static_cast<double>(millis) / 1000.0);
}

} // namespace

bool plausible_celsius(float celsius) { return celsius >= min_celsius && celsius <= max_celsius; }

std::optional<std::uint32_t> decode_tjmax(std::uint64_t temperature_target) {
    // Takes bits 23:16; for example, 0x640000 yields 100, and anything below 85 is refused.
    const auto tjmax = static_cast<std::uint32_t>((temperature_target >> 16U) & 0xFFU);
    if (tjmax < min_tjmax) {
        return std::nullopt;
    }
    return tjmax;
}

std::optional<float> decode_intel_thermal_status(std::uint64_t status, std::uint32_t tjmax) {
    if ((status & reading_valid) == 0) {
        return std::nullopt;
    }
    // The readout in bits 22:16 is the distance below TjMax; for example, TjMax 100 and readout 35
    // give 65.0.
    const auto readout = static_cast<std::int64_t>((status >> 16U) & 0x7FU);
    return plausible(static_cast<float>(static_cast<std::int64_t>(tjmax) - readout));
}

std::optional<float> decode_tctl(std::uint32_t raw) {
    // Bits 31:21 count 125-millidegree steps. For example, 600 steps give 75000, which the offset
    // case lowers to 26000, so 26.0 degrees.
    std::int64_t millis = static_cast<std::int64_t>(raw >> 21U) * amd_step_millis;
    const bool range_select = (raw & (1U << 19U)) != 0;
    const bool both_low_bits = (raw & (3U << 16U)) == (3U << 16U);
    if (range_select || both_low_bits) {
        millis -= amd_offset_millis;
    }
    return plausible(millis_to_celsius(millis));
}

std::optional<float> decode_ccd(std::uint32_t raw) {
    if ((raw & (1U << 11U)) == 0) {
        return std::nullopt;
    }
    // The low 11 bits count steps; for example, 1000 gives 1000 * 125 - 49000 = 76000, so 76.0
    // degrees.
    const std::int64_t millis =
        static_cast<std::int64_t>(raw & 0x7FFU) * amd_step_millis - amd_offset_millis;
    return plausible(millis_to_celsius(millis));
}

std::vector<float> decode_pm_table_cores(std::span<const std::uint64_t> words,
                                         std::uint32_t logical) {
    std::vector<float> cores;
    for (std::uint32_t i = 0; i < std::min(logical, pm_max_cores); ++i) {
        // Entry 215 is the high half of word 107 and entry 216 the low half of word 108. Entries
        // past the end of `words` are skipped rather than ending the loop.
        const std::size_t k = pm_core_entry + i;
        if (k / 2 >= words.size()) {
            continue;
        }
        const std::uint64_t word = words[k / 2];
        const auto bits = static_cast<std::uint32_t>(k % 2 == 0 ? word : word >> 32U);
        const float value = std::bit_cast<float>(bits);
        if (std::isfinite(value) && plausible_celsius(value)) {
            cores.push_back(value);
        }
    }
    return cores;
}

double decode_energy_unit(std::uint64_t energy_unit) {
    const auto exponent = static_cast<int>((energy_unit >> 8U) & 0x1FU);
    // For example, an exponent field of 16 gives 1/65536 joule per step.
    return std::ldexp(1.0, -exponent);
}

} // namespace quorvane
