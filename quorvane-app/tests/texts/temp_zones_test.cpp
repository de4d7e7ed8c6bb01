#include "texts/temp_zones.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace {

std::vector<ZoneEntry> readings(std::initializer_list<float> celsius) {
    std::vector<ZoneEntry> entries;
    int core = 0;
    for (const float c : celsius) {
        entries.push_back({"Core " + std::to_string(core++), c});
    }
    return entries;
}

std::vector<std::optional<std::string>> bands(const std::vector<TempZone> &zones) {
    std::vector<std::optional<std::string>> out;
    for (const TempZone &z : zones) {
        out.push_back(z.band);
    }
    return out;
}

TEST(ZonesWithBands, BandsByHeadroomBelowTjMax) {
    const auto zones =
        zones_with_bands(readings({74.0F, 75.0F, 85.0F, 94.9F, 95.0F, 101.0F}), 100.0F);
    EXPECT_EQ(bands(zones), (std::vector<std::optional<std::string>>{"normal", "warm", "hot", "hot",
                                                                     "atlimit", "atlimit"}));
}

TEST(ZonesWithBands, EveryEntryKeptInOrderWithItsLabelAndTemperature) {
    const std::vector<ZoneEntry> entries = {
        {"Package", 60.5F}, {"Core 1", 58.25F}, {"", 20.0F}, {"core 0", -4.0F}};
    const std::vector<TempZone> expected = {{"Package", 60.5F, "normal"},
                                            {"Core 1", 58.25F, "normal"},
                                            {"", 20.0F, "normal"},
                                            {"core 0", -4.0F, "normal"}};
    EXPECT_EQ(zones_with_bands(entries, 100.0F), expected);
}

TEST(ZonesWithBands, NoBandWithoutAPositiveTjMax) {
    for (const std::optional<float> tjmax :
         {std::optional<float>{}, std::optional<float>{0.0F}, std::optional<float>{-5.0F}}) {
        const auto zones = zones_with_bands(readings({40.0F, 99.0F}), tjmax);
        ASSERT_EQ(zones.size(), 2U);
        EXPECT_EQ(bands(zones),
                  (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    }
}

TEST(ZonesWithBands, NoReadingsNoZones) { EXPECT_TRUE(zones_with_bands({}, 100.0F).empty()); }

} // namespace
} // namespace quorvane
