#pragma once
// Decoding of the processor's thermal and energy registers: pure functions of register values.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane {

inline constexpr std::uint32_t msr_temperature_target = 0x1A2;
inline constexpr std::uint32_t msr_package_therm_status = 0x1B1;
inline constexpr std::uint32_t msr_therm_status = 0x19C;
inline constexpr std::uint32_t msr_energy_unit = 0xC0010299;
inline constexpr std::uint32_t msr_package_energy = 0xC001029B;
inline constexpr std::uint32_t smn_tctl = 0x59800;
inline constexpr std::uint32_t smn_ccd_base = 0x59954;
inline constexpr std::uint32_t ccd_count = 8;
inline constexpr std::uint64_t pm_table_version = 0x370005;

// Every temperature, package or zone, Intel or AMD, lies in 5 to 125 degrees C or is dropped.
bool plausible_celsius(float celsius);

// TjMax from MSR_TEMPERATURE_TARGET: bits 23:16, accepted only when at least 85.
std::optional<std::uint32_t> decode_tjmax(std::uint64_t temperature_target);

// A thermal status register (package or per-processor): TjMax minus the digital readout, when
// the reading is valid (bit 31) and plausible.
std::optional<float> decode_intel_thermal_status(std::uint64_t status, std::uint32_t tjmax);

// The AMD temperature control value (Tctl), package temperature.
std::optional<float> decode_tctl(std::uint32_t raw);

// One AMD CCD temperature register; nothing when its valid bit is clear or it is implausible.
std::optional<float> decode_ccd(std::uint32_t raw);

// Core temperatures of the power-management table: entries 215 + i for i below min(logical, 8),
// each f32 packed two to a u64 word (low half first); the plausible ones, in order.
std::vector<float> decode_pm_table_cores(std::span<const std::uint64_t> words,
                                         std::uint32_t logical);

// Joules per step of the energy counter: 2 to the power -(bits 12:8).
double decode_energy_unit(std::uint64_t energy_unit);

} // namespace quorvane
