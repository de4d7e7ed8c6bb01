/*
 * Tests zones_with_bands, which turns (label, Celsius) readings into zones that keep each
 * reading's order, label and temperature and add a band judged against an optional TjMax. The
 * readings helper builds numbered core entries, and bands pulls out just the bands, so each test
 * compares a whole zone list in one equality. The cases cover band edges, input kept as given, a
 * TjMax that is absent or not positive, labels stripped of reordering and control characters, and
 * empty input.
 */
#include "texts/temp_zones.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Labels are numbered from Core 0 in the order given, so the bands returned line up index for
// index with the temperatures passed.
std::vector<ZoneEntry> readings(std::initializer_list<float> celsius) {
    std::vector<ZoneEntry> entries;
    int core = 0;
    for (const float c : celsius) {
        entries.push_back({"Core " + std::to_string(core++), c});
    }
    return entries;
}

// Keeps a missing band as nullopt, so a list of no bands compares equal to a list of nullopts.
std::vector<std::optional<std::string>> bands(const std::vector<TempZone> &zones) {
    std::vector<std::optional<std::string>> out;
    for (const TempZone &z : zones) {
        out.push_back(z.band);
    }
    return out;
}

TEST(ZonesWithBands, BandsByHeadroomBelowTjMax) {
    // Against TjMax 100, each pair straddles a band edge: 74 is normal but 75 warm, 94.9 still hot
    // but 95 at the limit; 101, past TjMax, stays at the limit.
    const auto zones =
        zones_with_bands(readings({74.0F, 75.0F, 85.0F, 94.9F, 95.0F, 101.0F}), 100.0F);
    EXPECT_EQ(bands(zones), (std::vector<std::optional<std::string>>{"normal", "warm", "hot", "hot",
                                                                     "atlimit", "atlimit"}));
}

TEST(ZonesWithBands, EveryEntryKeptInOrderWithItsLabelAndTemperature) {
    const std::vector<ZoneEntry> entries = {
        {"Package", 60.5F}, {"Core 1", 58.25F}, {"", 20.0F}, {"core 0", -4.0F}};
    // An empty label, a lower-case one and a reading below zero all pass through unchanged, each
    // banded normal.
    const std::vector<TempZone> expected = {{"Package", 60.5F, "normal"},
                                            {"Core 1", 58.25F, "normal"},
                                            {"", 20.0F, "normal"},
                                            {"core 0", -4.0F, "normal"}};
    EXPECT_EQ(zones_with_bands(entries, 100.0F), expected);
}

TEST(ZonesWithBands, NoBandWithoutAPositiveTjMax) {
    // An absent TjMax, zero and a negative one all leave every zone without a band, even a reading
    // of 99 degrees.
    for (const std::optional<float> tjmax :
         {std::optional<float>{}, std::optional<float>{0.0F}, std::optional<float>{-5.0F}}) {
        const auto zones = zones_with_bands(readings({40.0F, 99.0F}), tjmax);
        ASSERT_EQ(zones.size(), 2U);
        EXPECT_EQ(bands(zones),
                  (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    }
}

// A label is read from the helper record, at most 7 bytes: a reordering or control character in
// it must not make one zone read as another, nor hide that it is a core.
TEST(ZonesWithBands, LabelsShowWithoutBidiOrControlCharacters) {
    struct Case {
        const char *name;
        std::string label;
        std::string shown;
    };
    const std::string override_mark = "\xE2\x80\xAE"; // U+202E
    const std::string isolate = "\xE2\x81\xA8";       // U+2068
    const std::string right_to_left = "\xE2\x80\x8F"; // U+200F
    const std::vector<Case> cases = {
        {"override", override_mark + "Core", "Core"},
        {"first strong isolate", "C" + isolate + "ore 1", "Core 1"},
        {"right-to-left mark", "Core" + right_to_left, "Core"},
        {"TAB and line feed", "\tCore\n1", "Core1"},
        {"C1 next line",
         "Core\xC2\x85"
         "2",
         "Core2"},
        {"no control", "Core 7", "Core 7"},
    };
    for (const auto &c : cases) {
        // One zone at 50 degrees under TjMax 100, so only the label's handling differs from case
        // to case.
        const auto zones = zones_with_bands({{c.label, 50.0F}}, 100.0F);
        ASSERT_EQ(zones.size(), 1U) << c.name;
        EXPECT_EQ(zones[0].label, c.shown) << c.name;
    }
}

TEST(ZonesWithBands, NoReadingsNoZones) { EXPECT_TRUE(zones_with_bands({}, 100.0F).empty()); }

} // namespace
} // namespace quorvane
