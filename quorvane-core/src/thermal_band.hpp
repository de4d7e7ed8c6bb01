#pragma once
// Temperature bands by headroom below TjMax: never against an assumed normal range.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane {

enum class ThermalBand : std::uint8_t { Normal = 0, Warm = 1, Hot = 2, AtLimit = 3 };

// "Normal", "Warm", "Hot", "AtLimit".
std::string_view thermal_band_text(ThermalBand band);

// No band without a positive TjMax; a headroom that is not a number is at the limit.
std::optional<ThermalBand> thermal_band(float celsius, std::optional<float> tjmax_celsius);

} // namespace quorvane
