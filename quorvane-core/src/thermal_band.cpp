/*
 * Maps a temperature to a band by its headroom below TjMax, and gives each band its display name.
 */
#include "thermal_band.hpp"

namespace quorvane {

std::string_view thermal_band_text(ThermalBand band) {
    switch (band) {
    case ThermalBand::Normal: return "Normal";
    case ThermalBand::Warm: return "Warm";
    case ThermalBand::Hot: return "Hot";
    case ThermalBand::AtLimit: return "AtLimit";
    }
    // Reached only for a value outside the enum, which then reads as the top band.
    return "AtLimit";
}

std::optional<ThermalBand> thermal_band(float celsius, std::optional<float> tjmax_celsius) {
    constexpr float normal_above = 25.0F;
    constexpr float warm_above = 15.0F;
    constexpr float hot_above = 5.0F;
    // A NaN TjMax fails this test too and so gives no band.
    if (!tjmax_celsius || !(*tjmax_celsius > 0.0F)) {
        return std::nullopt;
    }
    // E.g. TjMax 100 at 80 °C gives headroom 20: not above 25 but above 15, so Warm. A NaN
    // temperature makes every comparison false, and the result falls through to AtLimit.
    const float headroom = *tjmax_celsius - celsius;
    if (headroom > normal_above) {
        return ThermalBand::Normal;
    }
    if (headroom > warm_above) {
        return ThermalBand::Warm;
    }
    if (headroom > hot_above) {
        return ThermalBand::Hot;
    }
    return ThermalBand::AtLimit;
}

} // namespace quorvane
