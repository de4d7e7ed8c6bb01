// The sampling loop with the processor, helper, process and container stages wired in: scripted
// counters, a recorded process table, the shared container list, and the helper's record
// published into a real shared section by the helper's own writer.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app_flags.hpp"
#include "icons/tier_icon.hpp"
#include "loop/sampler_loop.hpp"
#include "loop_sources.hpp"
#include "record/record_writer.hpp"
#include "scripted_counters.hpp"
#include "shared/shared_section.hpp"
#include "status/shared_status.hpp"

namespace quorvane {
namespace {

// The 110 % performance on a 2000 MHz base gives 2000 × 1.10 = 2200 MHz, the figure expected
// below. The 20 % processor time keeps the load light.
CounterSample quiet_sample() {
    CounterSample s;
    s.perf_pct = 110.0;
    s.frequency_mhz = 2000.0;
    s.processor_time_pct = 20.0;
    s.available_mb = 4096.0;
    return s;
}

// `mib << 20` scales MiB to bytes, so 300 gives 314572800. The path is derived as "/opt/" + name.
RawProcess raw(std::string name, std::uint32_t pid, std::uint64_t mib) {
    return RawProcess{name, "/opt/" + name, 0, mib << 20, pid};
}

// `helper_reconnect` is a process-wide atomic. Clearing it in both SetUp and TearDown keeps one
// test's reconnect request from reaching another test.
class SamplerInputs : public ::testing::Test {
  protected:
    void SetUp() override { helper_reconnect.store(false); }
    void TearDown() override { helper_reconnect.store(false); }

    // `open_counters` captures the local `source` by reference, so `Sampler::start` has to call it
    // before this method returns. `counters` keeps a raw pointer to the scripted source so
    // readings can be queued after ownership moves to the sampler. Each clock call advances 500 ms
    // from 1,000,000.
    Sampler start(ProcessorSources processor, HelperSources helper) {
        auto source = std::make_unique<testing::ScriptedCounters>();
        counters = source.get();
        SamplerSeams seams{
            .open_counters = [&source]() -> CounterOpening { return std::move(source); },
            .wait = std::chrono::nanoseconds(0),
            .now_ms = [this] { return clock_ms += 500; },
            .load_baseline = [] { return DiskBaseline{}; },
            .save_baseline = [](DiskBaseline &) {},
            .icon = tier_icon,
            .processor = std::move(processor),
            .helper = std::move(helper),
            .processes = testing::recorded_process_source(processes),
        };
        auto sampler = Sampler::start(
            SamplerHandles{
                .tray = nullptr, .app = nullptr, .containers = containers, .status = status},
            std::move(seams));
        EXPECT_TRUE(sampler.has_value());
        return std::move(*sampler);
    }

    // Ticks through the readings (nullopt: a failed collection).
    void run(Sampler &sampler, const std::vector<std::optional<CounterSample>> &readings) {
        // One scripted reading is queued per tick, so the scripted counters hand out readings in
        // list order.
        for (const auto &reading : readings) {
            counters->script.push_back(reading);
            sampler.tick();
        }
    }

    // Each call reads a fresh copy of the shared status.
    Status published() { return read_status(*status); }

    // The process source and the test share this record, so table edits made between runs are seen
    // on the next sample.
    std::shared_ptr<testing::RecordedProcesses> processes =
        std::make_shared<testing::RecordedProcesses>();
    // Containers start empty. Tests fill or poison the list through its lock.
    std::shared_ptr<ContainerList> containers =
        std::make_shared<ContainerList>(std::vector<Container>{});
    std::shared_ptr<SharedStatus> status = make_shared_status();
    testing::ScriptedCounters *counters = nullptr;
    // Starts well above zero, so the first reading's clock (1,000,500) is never 0.
    std::uint64_t clock_ms = 1'000'000;
};

TEST_F(SamplerInputs, ProcessesOnEveryFourthCountedTickWhateverFailsBetween) {
    processes->table = {{8, raw("editor", 8, 300)}};
    // Nine successful collections make nine counted ticks. The first is sampled because nothing is
    // kept yet; after "editor" is kept, only ticks 4 and 8 are due. Failed collections do not
    // advance the count.
    Sampler sampler = start(testing::anonymous_processor(4), testing::no_helper());
    const std::optional<CounterSample> good = quiet_sample();
    // Counted ticks 1..9, with failed collections after the 2nd and the 5th.
    run(sampler,
        {good, good, std::nullopt, good, good, good, std::nullopt, good, good, good, good});
    EXPECT_EQ(processes->samples, 3); // counted ticks 1, 4 and 8
}

TEST_F(SamplerInputs, AnEmptyProcessSampleIsTakenAgainOnTheNextTick) {
    // The table starts empty, so each sample finds nothing and the next tick samples again.
    Sampler sampler = start(testing::anonymous_processor(4), testing::no_helper());
    run(sampler, {quiet_sample(), quiet_sample()});
    EXPECT_EQ(processes->samples, 2);
    processes->table = {{8, raw("editor", 8, 300)}};
    run(sampler, {quiet_sample(), quiet_sample(), quiet_sample()});
    EXPECT_EQ(processes->samples, 4); // ticks 3 and 4; tick 5 keeps the list
    ASSERT_EQ(published().running.size(), 1U);
    EXPECT_EQ(published().running[0].name, "editor");
}

TEST_F(SamplerInputs, APoisonedContainerListGivesNoContainersForTheTick) {
    processes->table = {{8, raw("Docker Desktop", 8, 500)}};
    *containers->lock() = {Container{"c1", "db", 200ULL << 20, std::nullopt, 5.0F}};
    // "Docker Desktop" is listed as "Docker", with the container "db" listed after it.
    Sampler sampler = start(testing::anonymous_processor(4), testing::no_helper());
    run(sampler, {quiet_sample()});
    std::vector<std::string> rows;
    for (const Culprit &row : published().running) {
        rows.push_back(row.name);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Docker", "db"}));

    // A poisoned lock makes the tick go on with no containers instead of failing, so only the
    // Docker row is left.
    containers->lock().poison();
    run(sampler, {quiet_sample()});
    ASSERT_EQ(published().running.size(), 1U);
    EXPECT_EQ(published().running[0].name, "Docker");
}

TEST_F(SamplerInputs, NoHelperAndNoIdentityGiveThePromptAndTheCounterClocks) {
    // Without core counts, both logical and threads come from the reported 300.
    Sampler sampler = start(testing::anonymous_processor(300), testing::no_helper());
    run(sampler, {quiet_sample()});
    const Status s = published();
    // Without a helper, temperatures are unavailable but offered, with the prompt text as the
    // reason.
    EXPECT_FALSE(s.temp_available);
    EXPECT_TRUE(s.temp_offerable);
    EXPECT_EQ(s.temp_reason, helper_prompt_text);
    EXPECT_TRUE(s.temp_zones.empty());
    EXPECT_EQ(s.watts, std::nullopt);
    // The derived clock: base 2000 MHz at 110 % performance.
    EXPECT_EQ(s.mhz, 2200U);
    EXPECT_EQ(s.base_mhz, 2000U);
    EXPECT_EQ(s.logical, 300U);
    EXPECT_EQ(s.threads, 300U);
    // A light load has no cause, so there is no driver word.
    EXPECT_EQ(s.driver, "");
}

// A database text of "{" cannot parse, so start fails before any tick. It prints a line with the
// parse message, and the status keeps its initial "Starting up." reason.
TEST_F(SamplerInputs, ADatabaseThatDoesNotParseStopsTheThreadWithItsMessage) {
    auto source = std::make_unique<testing::ScriptedCounters>();
    SamplerSeams seams{
        .open_counters = [&source]() -> CounterOpening { return std::move(source); },
        .wait = std::chrono::nanoseconds(0),
        .now_ms = [] { return std::uint64_t{0}; },
        .load_baseline = [] { return DiskBaseline{}; },
        .save_baseline = [](DiskBaseline &) {},
        .icon = tier_icon,
        .processor = testing::anonymous_processor(1),
        .database = [] { return parse_spec_database_text("{"); },
        .helper = testing::no_helper(),
        .processes = testing::no_processes(),
    };
    ::testing::internal::CaptureStderr();
    const auto sampler = Sampler::start(
        SamplerHandles{.tray = nullptr, .app = nullptr, .containers = nullptr, .status = status},
        std::move(seams));
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(sampler.has_value());
    // `rfind(prefix, 0) == 0` checks that the captured stderr begins with the prefix.
    EXPECT_EQ(line.rfind("the embedded database must parse: ", 0), 0U) << line;
    EXPECT_EQ(published().reason, "Starting up.");
}

// The helper's writer publishes into a real section; the loop reads it through its own view.
TEST_F(SamplerInputs, EndToEndTheHelpersRecordReachesTheStatus) {
    // Adding the current tick_ms to the name keeps runs made at different times from sharing one
    // section.
    const std::string name = "QuorvaneLoopTest" + std::to_string(tick_ms());
    auto writer = create_shared_section(name);
    ASSERT_TRUE(writer.has_value());
    HelperRecord record = fresh_helper_record();
    // A package at 97 °C against a TjMax of 100 °C is 3 degrees below the limit. The expected zone
    // words are "atlimit" for 96 °C and "normal" for 70 °C.
    record.package_celsius = 97.0F;
    record.package_watts = 41.5F;
    record.tjmax_celsius = 100.0F;
    record.zone_count = 2;
    record.zone_celsius[0] = 70.0F;
    record.zone_celsius[1] = 96.0F;
    copy_zone_label(record.zone_label[0], "Core 0");
    copy_zone_label(record.zone_label[1], "Core 1");
    // Stamping the record with the current time lets the loop read it as fresh.
    record.published_ms = tick_ms();
    // Published through the helper's own writer, so the loop's view parses the real section
    // layout.
    publish_record(*writer, record);

    // Processes with pids 8 and 12 go with one container whose memory limit is set (1024 MiB).
    processes->table = {{8, raw("editor", 8, 300)}, {12, raw("Docker Desktop", 12, 900)}};
    *containers->lock() = {Container{"c1", "db", 200ULL << 20, 1024ULL << 20, 5.0F}};
    Sampler sampler =
        start(testing::anonymous_processor(8), system_helper_sources([] { return true; }, name));
    run(sampler, {quiet_sample(), quiet_sample(), quiet_sample()});

    Status s = published();
    EXPECT_TRUE(s.temp_available);
    EXPECT_FALSE(s.temp_offerable);
    EXPECT_EQ(s.temp_reason, "");
    EXPECT_EQ(s.temp_zones,
              (std::vector<TempZone>{{"Core 0", 70.0F, "normal"}, {"Core 1", 96.0F, "atlimit"}}));
    EXPECT_EQ(s.watts, 41.5F);
    // The container row sits between the Docker process and the editor and is marked as a
    // container.
    ASSERT_EQ(s.running.size(), 3U);
    EXPECT_EQ(s.running[0].name, "Docker");
    EXPECT_EQ(s.running[1].name, "db");
    EXPECT_TRUE(s.running[1].is_container);
    EXPECT_EQ(s.running[2].name, "editor");
    // A package 3 degrees below TjMax is a finding, and the candidate's cause.
    ASSERT_FALSE(s.verdicts.empty());
    // The near-TjMax finding makes the candidate's cause a finding, which is worded "cpu".
    EXPECT_EQ(s.driver, "cpu");

    // An older helper: temperatures with the update line. The first 16 bytes are written when a
    // helper creates the section, not by a publication.
    writer->record()->helper_revision = 4;
    // With the older revision 4, temperatures still show and the update line is offered.
    run(sampler, {quiet_sample()});
    s = published();
    EXPECT_TRUE(s.temp_available);
    EXPECT_TRUE(s.temp_offerable);
    EXPECT_EQ(s.temp_reason, helper_update_text);

    // A helper of another layout writes its own version into the first word.
    writer->record()->layout_version = 3;
    // A layout version of 3 is not the loop's own, so the record is not read: temperatures and
    // zones go and the out-of-date line is shown.
    run(sampler, {quiet_sample()});
    s = published();
    EXPECT_FALSE(s.temp_available);
    EXPECT_TRUE(s.temp_offerable);
    EXPECT_EQ(s.temp_reason, helper_out_of_date_text);
    EXPECT_TRUE(s.temp_zones.empty());

    // After a set-up the loop opens the section anew and reads the same record through it.
    writer->record()->layout_version = record_layout_version;
    writer->record()->helper_revision = record_helper_revision;
    helper_reconnect.store(true);
    run(sampler, {quiet_sample()});
    EXPECT_FALSE(helper_reconnect.load());
    s = published();
    EXPECT_TRUE(s.temp_available);
    EXPECT_EQ(s.temp_reason, "");
    // Both zones come back through the reopened view.
    EXPECT_EQ(s.temp_zones.size(), 2U);
}

} // namespace
} // namespace quorvane
