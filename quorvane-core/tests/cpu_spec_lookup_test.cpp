/*
 * Checks the CPU specification lookup and two clock helpers. lookup_cpu_spec matches entries by
 * vendor, family and model, prefers those with the asked thread count, and merges several
 * candidates into one spec. brand_clock_mhz reads the clock after the first @ of a brand string,
 * and plausible_base_mhz accepts a base clock within range and, when the brand yields one, near
 * it.
 */
#include "cpu_spec_lookup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Every entry shares vendor, family 23, model 96 and stepping 1; source is s- plus the name, so a
// merged result shows which entry it came from.
CpuSpec entry(std::string name, std::uint8_t threads, std::uint32_t base = 2000) {
    CpuSpec spec;
    spec.vendor = CpuVendor::Amd;
    spec.family = 23;
    spec.model = 96;
    spec.stepping = 1;
    spec.name = std::move(name);
    spec.base_mhz = base;
    spec.tdp_watts = 15;
    spec.cores = 8;
    spec.threads = threads;
    spec.source = "s-" + spec.name;
    return spec;
}

// Stepping 7 matches no entry built above, yet those lookups succeed, so stepping takes no part in
// matching.
constexpr CpuIdentity renoir{CpuVendor::Amd, 23, 96, 7};

// The built-in database holds one matching entry, found for any thread count including 4 and 255;
// changing vendor, model or family misses, and an empty file finds nothing.
TEST(LookupCpuSpec, BuiltInDatabase) {
    const auto database = parse_spec_database();
    ASSERT_TRUE(database.has_value());
    for (const std::uint8_t threads : {std::uint8_t{16}, std::uint8_t{4}, std::uint8_t{255}}) {
        const auto match = lookup_cpu_spec(*database, renoir, threads);
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->candidates, 1U);
        EXPECT_EQ(match->spec, database->entries[0]) << "threads " << int{threads};
    }
    const std::vector<CpuIdentity> misses = {
        {CpuVendor::Intel, 23, 96, 1}, {CpuVendor::Amd, 23, 97, 1}, {CpuVendor::Amd, 24, 96, 1}};
    for (const CpuIdentity &identity : misses) {
        EXPECT_FALSE(lookup_cpu_spec(*database, identity, 16).has_value());
    }
    EXPECT_FALSE(lookup_cpu_spec(SpecFile{}, renoir, 16).has_value());
}

// With 16 threads B is the only exact match; with 12 no entry matches the threads, so both
// same-model entries merge, named after the first with the count of the others and keeping its
// threads and source. Elsewhere differs in model and is never a candidate.
TEST(LookupCpuSpec, ThreadCountIsAPreference) {
    const SpecFile database{{entry("A", 8), entry("B", 16), [] {
                                 CpuSpec other = entry("Elsewhere", 12);
                                 other.model = 97;
                                 return other;
                             }()}};
    const auto exact = lookup_cpu_spec(database, renoir, 16);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->candidates, 1U);
    EXPECT_EQ(exact->spec, database.entries[1]);

    const auto merged = lookup_cpu_spec(database, renoir, 12);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->candidates, 2U);
    EXPECT_EQ(merged->spec.name, "A and 1 similar");
    EXPECT_EQ(merged->spec.threads, 8U);
    EXPECT_EQ(merged->spec.source, "s-A");
}

// Merging keeps the weakest claim of each figure: the lowest base (1800) and TDP (15), the highest
// boost (4600) and junction limit (105), and the widest configurable range, 10 to 28. Other fields
// such as stepping and cores come from the first entry, so cores stays 8 although Second has 4.
TEST(LookupCpuSpec, WeakestClaimMerge) {
    CpuSpec first = entry("First", 16, 2000);
    first.stepping = 3;
    first.tdp_watts = 25;
    first.tjmax_c = 100.0F;
    first.ctdp_max_watts = 25;
    first.ctdp_min_watts = 10;
    CpuSpec second = entry("Second", 16, 1800);
    second.tdp_watts = 15;
    second.boost_mhz = 4400;
    second.tjmax_c = 105.0F;
    second.ctdp_max_watts = 28;
    second.ctdp_min_watts = 12;
    second.cores = 4;
    CpuSpec third = entry("Third", 16, 1900);
    third.boost_mhz = 4600;

    const auto match = lookup_cpu_spec(SpecFile{{first, second, third}}, renoir, 16);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->candidates, 3U);
    CpuSpec expected = first;
    expected.name = "First and 2 similar";
    expected.base_mhz = 1800;
    expected.tdp_watts = 15;
    expected.boost_mhz = 4600;
    expected.ctdp_min_watts = 10;
    expected.ctdp_max_watts = 28;
    expected.tjmax_c = 105.0F;
    EXPECT_EQ(match->spec, expected);

    // Where no entry has an optional figure the merge has none either.
    const auto bare = lookup_cpu_spec(SpecFile{{entry("P", 16), entry("Q", 16)}}, renoir, 16);
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->spec.boost_mhz || bare->spec.ctdp_min_watts || bare->spec.ctdp_max_watts ||
                 bare->spec.tjmax_c);
}

struct BrandCase {
    std::string brand;
    std::optional<std::uint32_t> expected;
};

// The clock follows the first @, in GHz or MHz of any case, with optional blanks and tabs; it is
// rounded to whole MHz (2.4999 GHz gives 2500, 399.5 MHz gives 400) and must lie in 400 to 6000.
// The comma row reads as 1 GHz. The unit may follow other text, as in 2.4 (GHz boost), but Hz is
// not one; a missing number or unit, a non-number after the first @, or an overflowing value gives
// none.
TEST(BrandClock, Strings) {
    const std::vector<BrandCase> cases = {
        {"Intel(R) Core(TM) i7-8650U CPU @ 2.40GHz", 2400},
        {"CPU @ 2.40 GHz", 2400},
        {"CPU @800MHz", 800},
        {"CPU @ 1,8GHz", 1000},
        {"CPU @ 2.4999GHz", 2500},
        {"CPU @ 2.4GHZ", 2400},
        {"CPU @ 2.4gHz", 2400},
        {"CPU @ 3200 mhz", 3200},
        {"CPU @ 2.GHz", 2000},
        {"CPU @ .8GHz", 800},
        {"CPU @ 0.3GHz", std::nullopt},
        {"CPU @ 6.5GHz", std::nullopt},
        {"CPU @ 6GHz", 6000},
        {"CPU @ 399.5MHz", 400},
        {"CPU @ 399.4MHz", std::nullopt},
        {"CPU @ 2.40", std::nullopt},
        {"CPU @ 2.40 Hz", std::nullopt},
        {"AMD Ryzen 7 4980U with Radeon Graphics", std::nullopt},
        {"CPU @ GHz", std::nullopt},
        {"CPU @ .GHz", std::nullopt},
        {"CPU @ 1.2.3GHz", std::nullopt},
        {"CPU @ 2.4GHz @ 3.0GHz", 2400},
        {"CPU @ fast @ 3.0GHz", std::nullopt},
        {"CPU @ 99999999999999999999GHz", std::nullopt},
        {"CPU @\t 2400MHz \t", 2400},
        {"CPU @ 2.4 (GHz boost)", 2400},
    };
    for (const BrandCase &c : cases) {
        EXPECT_EQ(brand_clock_mhz(c.brand), c.expected) << c.brand;
    }
}

struct PlausibleCase {
    std::uint32_t mhz;
    std::optional<std::string> brand;
    std::optional<std::uint32_t> expected;
};

// Values outside 400 to 6000 are refused whatever the brand. A brand clock of 3000 admits 2950 to
// 3050 inclusive; a brand with no readable clock, one out of range like 10 GHz, or an empty brand
// leaves only the range check.
TEST(PlausibleBaseMhz, RangeAndTolerance) {
    const std::string at3000 = "CPU @ 3.00GHz";
    const std::vector<PlausibleCase> cases = {
        {399, std::nullopt, std::nullopt},
        {399, "CPU @ 0.4GHz", std::nullopt},
        {6001, std::nullopt, std::nullopt},
        {400, std::nullopt, 400},
        {6000, std::nullopt, 6000},
        {2950, at3000, 2950},
        {3050, at3000, 3050},
        {2949, at3000, std::nullopt},
        {3051, at3000, std::nullopt},
        {400, "CPU @ 10GHz", 400},
        {6000, "CPU @ 10GHz", 6000},
        {2400, "AMD Ryzen 7 5800X 8-Core Processor", 2400},
        {2400, "", 2400},
    };
    for (const PlausibleCase &c : cases) {
        // Keeps an absent brand distinct from an empty one when handing the function a view.
        const std::optional<std::string_view> brand =
            c.brand ? std::optional<std::string_view>(*c.brand) : std::nullopt;
        EXPECT_EQ(plausible_base_mhz(c.mhz, brand), c.expected)
            << c.mhz << " " << c.brand.value_or("(no brand)");
    }
}

} // namespace
} // namespace quorvane
