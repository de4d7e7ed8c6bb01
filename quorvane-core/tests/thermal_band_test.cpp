/*
 * Checks thermal_band's cut points on the headroom between a temperature and its limit, its
 * handling of unusable limits, and the band names.
 */
#include "thermal_band.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Used both as a temperature and as a limit.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct BandCase {
    std::string name;
    float celsius;
    std::optional<float> tjmax;
    std::optional<ThermalBand> expected;
};

TEST(ThermalBand, HeadroomBoundaries) {
    // Headroom is tjmax minus celsius. Above 25 is Normal, at most 25 is Warm, 15 is Hot, and 5 or
    // less (negative included) is AtLimit. A NaN temperature gives AtLimit. A missing, zero,
    // negative or NaN limit gives no band.
    const std::vector<BandCase> cases = {
        {"cool", 74.9F, 100.0F, ThermalBand::Normal},
        {"headroom exactly 25", 75.0F, 100.0F, ThermalBand::Warm},
        {"headroom just above 15", 84.9F, 100.0F, ThermalBand::Warm},
        {"headroom exactly 15", 85.0F, 100.0F, ThermalBand::Hot},
        {"headroom exactly 5", 95.0F, 100.0F, ThermalBand::AtLimit},
        {"above the limit", 103.0F, 100.0F, ThermalBand::AtLimit},
        {"temperature not a number", nan, 100.0F, ThermalBand::AtLimit},
        {"no limit", 50.0F, std::nullopt, std::nullopt},
        {"limit zero", 50.0F, 0.0F, std::nullopt},
        {"negative limit", 50.0F, -5.0F, std::nullopt},
        {"limit not a number", 50.0F, nan, std::nullopt},
    };
    for (const BandCase &c : cases) {
        EXPECT_EQ(thermal_band(c.celsius, c.tjmax), c.expected) << c.name;
    }
}

TEST(ThermalBand, TextForms) {
    EXPECT_EQ(thermal_band_text(ThermalBand::Normal), "Normal");
    EXPECT_EQ(thermal_band_text(ThermalBand::Warm), "Warm");
    EXPECT_EQ(thermal_band_text(ThermalBand::Hot), "Hot");
    EXPECT_EQ(thermal_band_text(ThermalBand::AtLimit), "AtLimit");
}

} // namespace
} // namespace quorvane
