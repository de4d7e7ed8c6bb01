/*
 * Tests classify_tier, which turns findings and stall fractions into a candidate tier with a
 * cause, and tier_hysteresis, which turns timed candidates into the shown tier. Each call records
 * a timestamped event. A rise takes the lowest tier over a rise window fully covered by events. A
 * fall needs the fall window free of the higher tier. Events past a horizon are dropped. Every
 * test calls tier_hysteresis with increasing times.
 */
#include "tier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The text fields are fixed, so cases differ only in severity and kind.
CoreFinding finding(Severity severity, FindingKind kind) {
    return {"detail", "basis", severity, kind};
}

// The cause detail holds the Resource as a byte, so equality also compares the resource.
Classification pressure(Tier tier, Resource resource) {
    return {tier, cause_pressure, static_cast<std::uint8_t>(resource)};
}

// Same as pressure, with the FindingKind as the detail.
Classification by_finding(Tier tier, FindingKind kind) {
    return {tier, cause_finding, static_cast<std::uint8_t>(kind)};
}

constexpr Classification easy{Tier::Easy, cause_none, 0};

struct ClassifyCase {
    std::string name;
    std::vector<CoreFinding> findings;
    Stalls stalls;
    Classification expected;
};

TEST(ClassifyTier, CandidateRules) {
    // Stalls are cpu, memory and optional io. The dominant one gives Braced from 0.4 and Strained
    // from 0.8, and cpu wins a tie with memory. A NaN cpu still dominates and reaches no tier,
    // while a NaN memory or io is skipped. Degraded findings give Braced and OutOfSpec findings
    // give Strained. At equal tier a finding beats a stall and the later finding wins. An Ok
    // finding gives nothing.
    const std::vector<ClassifyCase> cases = {
        {"quiet machine", {}, {0.1F, 0.39F, 0.2F}, easy},
        {"equal cpu and memory stay cpu", {}, {0.5F, 0.5F, {}},
         pressure(Tier::Braced, Resource::Cpu)},
        {"memory strictly above cpu", {}, {0.5F, 0.5000001F, {}},
         pressure(Tier::Braced, Resource::Memory)},
        {"io dominates", {}, {0.3F, 0.2F, 0.85F}, pressure(Tier::Strained, Resource::Disk)},
        {"io absent", {}, {0.3F, 0.2F, {}}, easy},
        {"exactly 0.4 is braced", {}, {0.4F, 0.0F, {}}, pressure(Tier::Braced, Resource::Cpu)},
        {"exactly 0.8 is strained", {}, {0.0F, 0.8F, {}},
         pressure(Tier::Strained, Resource::Memory)},
        {"NaN cpu gives easy", {}, {nan, 0.3F, {}}, easy},
        {"NaN cpu stays dominant", {}, {nan, 0.9F, 0.9F}, easy},
        {"NaN memory passed over", {}, {0.5F, nan, {}}, pressure(Tier::Braced, Resource::Cpu)},
        {"NaN io passed over", {}, {0.1F, 0.5F, nan}, pressure(Tier::Braced, Resource::Memory)},
        {"degraded finding beats braced stall",
         {finding(Severity::Degraded, FindingKind::ClockBelowBase)},
         {0.5F, 0.0F, {}},
         by_finding(Tier::Braced, FindingKind::ClockBelowBase)},
        {"strained stall beats degraded finding",
         {finding(Severity::Degraded, FindingKind::ClockBelowBase)},
         {0.0F, 0.0F, 0.9F},
         pressure(Tier::Strained, Resource::Disk)},
        {"later of two out-of-spec findings wins",
         {finding(Severity::OutOfSpec, FindingKind::PowerAboveCeiling),
          finding(Severity::OutOfSpec, FindingKind::NearTjMax)},
         {0.9F, 0.0F, {}},
         by_finding(Tier::Strained, FindingKind::NearTjMax)},
        {"ok finding with no stall is easy", {finding(Severity::Ok, FindingKind::NearTjMax)},
         {0.0F, 0.0F, {}}, easy},
        {"most severe beats later milder",
         {finding(Severity::OutOfSpec, FindingKind::PowerBelowFloor),
          finding(Severity::Degraded, FindingKind::NearTjMax)},
         {0.0F, 0.0F, {}},
         by_finding(Tier::Strained, FindingKind::PowerBelowFloor)},
    };
    for (const ClassifyCase& c : cases) {
        EXPECT_EQ(classify_tier(c.findings, c.stalls), c.expected) << c.name;
    }
}

// Feeds candidates at the given times and returns the shown tier after each.
std::vector<Tier> feed(TierHysteresis& state, const std::vector<std::uint64_t>& times,
                       const std::vector<Classification>& candidates) {
    // candidates is indexed by the positions of times, so it must be at least as long.
    std::vector<Tier> shown;
    for (std::size_t i = 0; i < times.size(); ++i) {
        shown.push_back(tier_hysteresis(state, candidates[i], times[i]).tier);
    }
    return shown;
}

// Steps of 500 ms, so four ticks span exactly a 1500 ms window.
std::vector<std::uint64_t> ticks(std::uint64_t start, std::size_t count) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(start + 500 * i);
    }
    return out;
}

const Classification braced_cpu = pressure(Tier::Braced, Resource::Cpu);
const Classification strained_disk = pressure(Tier::Strained, Resource::Disk);

TEST(TierHysteresis, RisesAfterTheWholeRiseWindow) {
    constexpr std::uint64_t t0 = 100000;
    // The rise window and the fall window, in ms.
    TierHysteresis state = new_tier_hysteresis(1500, 6000);
    const auto shown = feed(state, ticks(t0, 4), std::vector<Classification>(4, braced_cpu));
    // At t0+1000 the rise window reaches back to t0-500, before any event. At t0+1500 it starts
    // exactly at t0.
    EXPECT_EQ(shown, (std::vector<Tier>{Tier::Easy, Tier::Easy, Tier::Easy, Tier::Braced}));
    EXPECT_EQ(state.shown, braced_cpu);
}

TEST(TierHysteresis, FirstEasyCandidateDelaysTheRise) {
    constexpr std::uint64_t t0 = 100000;
    TierHysteresis state = new_tier_hysteresis(1500, 6000);
    std::vector<Classification> candidates(6, braced_cpu);
    candidates[0] = easy;
    const auto shown = feed(state, ticks(t0, 6), candidates);
    // t0+1500 still sees the Easy event at t0 inside the window; t0+2000 does not.
    EXPECT_EQ(shown, (std::vector<Tier>{Tier::Easy, Tier::Easy, Tier::Easy, Tier::Easy,
                                        Tier::Braced, Tier::Braced}));
}

TEST(TierHysteresis, FallsAfterTheWholeFallWindow) {
    constexpr std::uint64_t t0 = 100000;
    TierHysteresis state = new_tier_hysteresis(1500, 6000);
    feed(state, ticks(t0, 10), std::vector<Classification>(10, strained_disk));
    ASSERT_EQ(state.shown.tier, Tier::Strained);

    const std::uint64_t t1 = t0 + 500 * 10; // last Strained candidate at t1 - 500
    // The Strained event at t1-500 stays inside the 6000 ms fall window through t1+5500.
    for (std::uint64_t now = t1; now <= t1 + 5500; now += 500) {
        EXPECT_EQ(tier_hysteresis(state, easy, now).tier, Tier::Strained) << now - t1;
    }
    // At t1+6000 the window starts at t1, past every Strained event, and the shown value becomes
    // the Easy candidate itself.
    EXPECT_EQ(tier_hysteresis(state, easy, t1 + 6000), easy);
}

TEST(TierHysteresis, AlternatingCandidateNeverLiftsEasy) {
    TierHysteresis state = new_tier_hysteresis(1500, 6000);
    // Every rise window holds an Easy event, so its lowest tier is always Easy.
    for (std::uint64_t i = 0; i < 40; ++i) {
        const Classification c = i % 2 == 0 ? braced_cpu : easy;
        EXPECT_EQ(tier_hysteresis(state, c, 50000 + 500 * i).tier, Tier::Easy) << i;
    }
}

TEST(TierHysteresis, RiseTakesTheLowestTierOfTheWindow) {
    constexpr std::uint64_t t0 = 100000;
    TierHysteresis state = new_tier_hysteresis(1500, 6000);
    const std::vector<Classification> candidates = {strained_disk, braced_cpu, strained_disk,
                                                    strained_disk, strained_disk, strained_disk,
                                                    strained_disk};
    const auto shown = feed(state, ticks(t0, candidates.size()), candidates);
    // The Braced event at t0+500 caps the rise until t0+2500, when the window starting at t0+1000
    // holds only Strained events.
    EXPECT_EQ(shown, (std::vector<Tier>{Tier::Easy, Tier::Easy, Tier::Easy, Tier::Braced,
                                        Tier::Braced, Tier::Strained, Tier::Strained}));
}

TEST(TierHysteresis, CauseOfTheRiseIsTheOldestEventThenFollowsTheCandidate) {
    constexpr std::uint64_t t0 = 100000;
    const Classification braced_memory = pressure(Tier::Braced, Resource::Memory);
    const Classification braced_finding = by_finding(Tier::Braced, FindingKind::ClockBelowBase);
    TierHysteresis state = new_tier_hysteresis(1500, 6000);
    tier_hysteresis(state, braced_cpu, t0);
    tier_hysteresis(state, braced_memory, t0 + 500);
    tier_hysteresis(state, braced_memory, t0 + 1000);
    // The rise reports the cause of the oldest event in the window, the cpu one at t0.
    EXPECT_EQ(tier_hysteresis(state, braced_memory, t0 + 1500), braced_cpu);
    // Once a tier is shown, an equal-tier candidate replaces its cause at once.
    EXPECT_EQ(tier_hysteresis(state, braced_finding, t0 + 2000), braced_finding);
    EXPECT_EQ(state.candidate, braced_finding);
}

TEST(TierHysteresis, ClockNearZeroStartsWindowsAtZero) {
    TierHysteresis state = new_tier_hysteresis(1500, 6000);
    // At now 0 both windows start at 0 and the lone event covers them.
    EXPECT_EQ(tier_hysteresis(state, braced_cpu, 0), braced_cpu);
    // The Braced event at 0 is still inside the fall window at 100.
    EXPECT_EQ(tier_hysteresis(state, easy, 100).tier, Tier::Braced);
}

TEST(TierHysteresis, PauseLongerThanTheHorizonDropsHistoryAndHolds) {
    constexpr std::uint64_t t0 = 100000;
    TierHysteresis state = new_tier_hysteresis(1500, 6000);
    feed(state, ticks(t0, 4), std::vector<Classification>(4, braced_cpu));
    ASSERT_EQ(state.shown.tier, Tier::Braced);

    // 12001 is one past twice the 6000 ms fall window, so all earlier events are dropped.
    const std::uint64_t after = t0 + 1500 + 12001;
    // No events cover the windows, so the tier neither rises nor falls.
    EXPECT_EQ(tier_hysteresis(state, easy, after).tier, Tier::Braced);
    EXPECT_EQ(state.events.size(), 1U);
    // Held, with the cause following an equal-tier candidate.
    const Classification braced_memory = pressure(Tier::Braced, Resource::Memory);
    EXPECT_EQ(tier_hysteresis(state, braced_memory, after + 500), braced_memory);
    // The fall needs the whole fall window free of the Braced candidate at after + 500.
    std::uint64_t now = after + 1000;
    // The first fall window starting after the Braced event at after+500 is the one at after+7000.
    for (; now < after + 500 + 6000 + 500; now += 500) {
        EXPECT_EQ(tier_hysteresis(state, easy, now).tier, Tier::Braced) << now - after;
    }
    EXPECT_EQ(tier_hysteresis(state, easy, now).tier, Tier::Easy);
}

TEST(TierHysteresis, KeepsEventsWithinTwiceTheLargerWindow) {
    TierHysteresis state = new_tier_hysteresis(1500, 6000);
    for (std::uint64_t i = 0; i < 100; ++i) {
        tier_hysteresis(state, easy, 20000 + 500 * i);
    }
    // The horizon is 2 × 6000 = 12000, and events at 500 ms steps from now-12000 to now inclusive
    // number 12000 / 500 + 1 = 25.
    EXPECT_EQ(state.events.size(), 25U);
    EXPECT_EQ(state.events.front().at_ms, 20000 + 500 * 99 - 12000);
}

// Windows longer than the clock has run, and so long that twice their length does not fit in 64
// bits: every event they need is kept, so the tier falls when, and only when, the whole fall
// window has been quiet.
TEST(TierHysteresis, HugeWindowsKeepTheEventsTheyNeed) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Twice each window exceeds 2^64 - 1. A horizon that wrapped to a small value would drop
    // events the fall window still needs.
    const std::uint64_t windows[] = {max / 2 + 1, max / 2 + 2, max / 4 * 3, max - 1};
    for (const std::uint64_t window : windows) {
        TierHysteresis state = new_tier_hysteresis(window, window);
        EXPECT_EQ(tier_hysteresis(state, braced_cpu, 0).tier, Tier::Braced) << window;
        EXPECT_EQ(tier_hysteresis(state, easy, 1).tier, Tier::Braced) << window;
        // At now == window the fall window starts at 0 and still holds the Braced event. One ms
        // later it does not.
        EXPECT_EQ(tier_hysteresis(state, easy, window).tier, Tier::Braced) << window;
        EXPECT_EQ(tier_hysteresis(state, easy, window + 1).tier, Tier::Easy) << window;
        EXPECT_EQ(state.events.size(), 4U) << window;
    }
}

} // namespace
} // namespace quorvane
