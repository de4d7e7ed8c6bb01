/*
 * Tests the running stage: when processes are sampled, how the kept list is refreshed, which word
 * names a tier's cause, and how the running status is filled. The process cadence and the kept
 * list are driven with scripted samples and a clock of tick × 500 ms. The hysteresis case shows
 * that the driver word comes from the candidate classification while the running list follows the
 * classification that is shown.
 */
#include "loop/running_stage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tier.hpp"

namespace quorvane {
namespace {

// Builds a sample with only name, processor share, memory and pid set, which is all these tests
// compare.
ProcessSample process(std::string name, float cpu, std::uint64_t memory, std::uint32_t pid) {
    ProcessSample p;
    p.name = std::move(name);
    p.cpu = cpu;
    p.memory = memory;
    p.pid = pid;
    return p;
}

// Ticks that are multiples of 4, including 0, are due without the flag. 4294967295 leaves 3 when
// divided by 4, so the largest tick is not due. With the flag set, which the test name reads as
// "no processes kept", every tick is due.
TEST(ProcessCadence, EveryFourthCountedTickOrWhileNoneAreKept) {
    for (std::uint32_t tick : {4U, 8U, 12U, 0U}) {
        EXPECT_TRUE(process_sample_due(tick, false)) << tick;
    }
    for (std::uint32_t tick : {1U, 2U, 3U, 5U, 4294967295U}) {
        EXPECT_FALSE(process_sample_due(tick, false)) << tick;
        EXPECT_TRUE(process_sample_due(tick, true)) << tick;
    }
}

// Each call takes the next scripted answer by call count; `at` throws on a sixth call, so an extra
// sample fails the test.
TEST(ProcessCadence, AnEmptySampleIsRetriedOnEveryTickUntilOneReturnsProcesses) {
    std::vector<std::uint64_t> sampled_at;
    std::vector<std::vector<ProcessSample>> answers = {
        {}, {}, {process("a", 1.0F, 1, 1)}, {process("b", 1.0F, 1, 2)}, {process("c", 1.0F, 1, 3)}};
    const ProcessSampling sample = [&](std::uint64_t now_ms) {
        sampled_at.push_back(now_ms);
        return answers.at(sampled_at.size() - 1);
    };
    KeptProcesses kept;
    // Trace: tick 1 (500 ms) and tick 2 (1000) get empty answers. Tick 3 (1500) finds "a". Tick 4
    // (2000) is a multiple of 4 and gets "b". Ticks 5 to 7 keep "b". Tick 8 (4000) gets "c".
    for (std::uint32_t tick = 1; tick <= 8; ++tick) {
        refresh_kept_processes(kept, tick, tick * 500ULL, sample);
        // The groups always belong to the list kept with them.
        EXPECT_EQ(kept.groups, group_processes(kept.processes)) << tick;
    }
    // Ticks 1 and 2 find nothing, 3 finds some, then the cadence of 4 resumes.
    EXPECT_EQ(sampled_at, (std::vector<std::uint64_t>{500, 1000, 1500, 2000, 4000}));
    ASSERT_EQ(kept.processes.size(), 1U);
    EXPECT_EQ(kept.processes[0].name, "c");
}

// Both finding kinds map to "cpu", a pressure cause maps to its resource's word, and no cause
// gives the empty word.
TEST(DriverWord, NamesTheCandidatesCause) {
    const struct {
        Classification candidate;
        std::string_view word;
    } cases[] = {
        {{Tier::Easy, cause_none, 0}, ""},
        {{Tier::Strained, cause_finding, static_cast<std::uint8_t>(FindingKind::NearTjMax)}, "cpu"},
        {{Tier::Braced, cause_finding, static_cast<std::uint8_t>(FindingKind::PowerBelowFloor)},
         "cpu"},
        {{Tier::Braced, cause_pressure, static_cast<std::uint8_t>(Resource::Cpu)}, "cpu"},
        {{Tier::Braced, cause_pressure, static_cast<std::uint8_t>(Resource::Memory)}, "memory"},
        {{Tier::Strained, cause_pressure, static_cast<std::uint8_t>(Resource::Disk)}, "disk"},
    };
    for (const auto &c : cases) {
        // The streamed values are widened to int so the uint8 cause fields print as numbers, not
        // characters.
        EXPECT_EQ(driver_word(c.candidate), c.word)
            << int{c.candidate.cause_kind} << " " << int{c.candidate.cause_index};
    }
}

// While the hysteresis holds a rise back, the driver names the candidate's cause and the list
// keeps the shown classification's order.
TEST(RunningStatus, DriverFollowsTheCandidateAndTheListTheShownTier) {
    // A rise must hold for 1500 ms and a fall for 6000 ms before the shown tier changes.
    TierHysteresis hysteresis = new_tier_hysteresis(1500, 6000);
    const Classification memory{Tier::Strained, cause_pressure,
                                static_cast<std::uint8_t>(Resource::Memory)};
    // At the first sight of the Strained candidate nothing has held yet, so the shown tier is
    // still Easy.
    const Classification shown = tier_hysteresis(hysteresis, memory, 10'000);
    ASSERT_EQ(shown.tier, Tier::Easy);

    // "busy" uses 80 % processor and 100 MiB; "hungry" uses 1 % and 4000 MiB. `<< 20` turns MiB
    // into bytes.
    Snapshot snapshot;
    snapshot.processes = {process("busy", 80.0F, 100ULL << 20, 1),
                          process("hungry", 1.0F, 4000ULL << 20, 2)};
    Status status = status_default();
    // With Easy shown, "busy" leads the list even though the driver already names memory.
    fill_running_status(status, {}, hysteresis.candidate, snapshot,
                        group_processes(snapshot.processes), shown);
    EXPECT_EQ(status.driver, "memory");
    ASSERT_EQ(status.running.size(), 2U);
    EXPECT_EQ(status.running[0].name, "busy");
    EXPECT_TRUE(status.verdicts.empty());

    // Once shown, the list follows memory too.
    const Classification later = tier_hysteresis(hysteresis, memory, 12'000);
    // 12000 − 10000 = 2000 ms is past the 1500 ms rise delay, so the candidate is now shown
    // unchanged.
    ASSERT_EQ(later, memory);
    fill_running_status(status, {}, hysteresis.candidate, snapshot,
                        group_processes(snapshot.processes), later);
    // With memory pressure shown, the 4000 MiB process leads.
    EXPECT_EQ(status.running[0].name, "hungry");
}

// Each verdict's finding text becomes a status verdict's detail, in the order of the input vector.
TEST(RunningStatus, VerdictsAreWordedInOrder) {
    Verdict first;
    first.finding = {"Hot.", "Below TjMax.", Severity::Degraded, FindingKind::NearTjMax};
    Verdict second;
    second.finding = {"Slow.", "Base.", Severity::OutOfSpec, FindingKind::ClockBelowBase};
    const std::vector<Verdict> verdicts = {first, second};
    Status status = status_default();
    // Every input except the verdicts is empty, so only the verdict list is checked.
    fill_running_status(status, verdicts, {}, Snapshot{}, {}, {});
    ASSERT_EQ(status.verdicts.size(), 2U);
    EXPECT_EQ(status.verdicts[0].detail, "Hot.");
    EXPECT_EQ(status.verdicts[1].detail, "Slow.");
}

} // namespace
} // namespace quorvane
