/*
 * Drives the sampling loop on scripted counter readings, a stepped clock and a fake tray, window
 * and app that log their calls. The tests check what it does: a failed collection counts toward no
 * cadence, and the baseline is saved every 120 counted ticks. A history point comes every second
 * counted tick, into a ring of 300. Load figures are means and stall figures medians. Icons and
 * the tooltip change only when the shown tier changes, after the 1.5 s rise or 6 s fall hold. A
 * poisoned status lock skips only the publication, and counters that cannot open stop the start.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fake_shell.hpp"
#include "icons/tier_icon.hpp"
#include "loop/sampler_loop.hpp"
#include "loop_sources.hpp"
#include "scripted_counters.hpp"
#include "status/shared_status.hpp"

namespace quorvane {
namespace {

using testing::CallLog;
using testing::FakeApp;
using testing::quiet_tray;
using testing::ScriptedCounters;

// Only processor time and queue vary, and available memory is fixed at 2048 MB.
CounterSample sample(double processor_time, double queue = 0.0) {
    CounterSample s;
    s.processor_time_pct = processor_time;
    s.queue_length = queue;
    s.available_mb = 2048.0;
    return s;
}

class SamplerTest : public ::testing::Test {
  protected:
    // The main window has to exist before start, since a tier change looks it up to set its icon.
    void SetUp() override { window = app.add_window("main"); }

    // A sampler on scripted counters, a clock that moves step_ms per reading, one logical
    // processor, and a baseline whose saves are noted.
    Sampler start(std::uint64_t step_ms = 500) {
        // The source is moved into the sampler by `open_counters`, and `counters` keeps a raw
        // pointer so readings can be queued later.
        auto source = std::make_unique<ScriptedCounters>();
        counters = source.get();
        auto tray_result = app.build_tray(quiet_tray());
        tray = app.tray;
        // The log is cleared after building the tray, so tests see only the calls the sampler
        // makes.
        log.clear();
        SamplerSeams seams{
            .open_counters = [&source]() -> CounterOpening { return std::move(source); },
            .wait = std::chrono::nanoseconds(0),
            .now_ms = [this, step_ms] { return clock_ms += step_ms; },
            .load_baseline = [] { return DiskBaseline{}; },
            .save_baseline = [this](DiskBaseline &) { saves.push_back(counted + 1); },
            .icon = tier_icon,
            .processor = testing::anonymous_processor(1),
            .helper = testing::no_helper(),
            .processes = testing::no_processes(),
        };
        auto sampler = Sampler::start(
            SamplerHandles{
                .tray = *tray_result, .app = &app, .containers = nullptr, .status = status},
            std::move(seams));
        EXPECT_TRUE(sampler.has_value());
        return std::move(*sampler);
    }

    // Scripts the readings (nullopt: a failed collection) and ticks through them.
    void run(Sampler &sampler, const std::vector<std::optional<CounterSample>> &readings) {
        for (const auto &reading : readings) {
            counters->script.push_back(reading);
            // tick returns true only for a successful collection, and only those are counted here.
            if (sampler.tick()) {
                ++counted;
            }
        }
    }

    Status published() { return read_status(*status); }

    CallLog log;
    FakeApp app{log};
    std::shared_ptr<testing::FakeWindow> window;
    std::shared_ptr<testing::FakeTray> tray;
    std::shared_ptr<SharedStatus> status = make_shared_status();
    ScriptedCounters *counters = nullptr;
    std::uint64_t clock_ms = 1'000'000;
    std::vector<std::uint32_t> saves;
    std::uint32_t counted = 0;
};

TEST_F(SamplerTest, FailedCollectionsDoNotShiftTheCadences) {
    Sampler sampler = start();
    std::vector<std::optional<CounterSample>> readings;
    // A failure follows each i with i % 7 == 3 (3, 10, …, 248), which is 36 extra ticks. The total
    // is 286 ticks, but only 250 are counted.
    for (int i = 0; i < 250; ++i) {
        readings.push_back(sample(i));
        if (i % 7 == 3) {
            readings.push_back(std::nullopt);
        }
    }
    run(sampler, readings);
    EXPECT_EQ(counted, 250U);
    EXPECT_EQ(sampler.tick_count(), 250U);
    EXPECT_EQ(saves, (std::vector<std::uint32_t>{120, 240}));
    // Points on the 2nd, 4th, ... counted tick, each with its own raw processor time.
    const Status status_now = published();
    // 250 counted ticks / 2 = 125 points. The first comes from counted tick 2 (reading i = 1) and
    // the last from tick 250 (i = 249).
    ASSERT_EQ(status_now.history.size(), 125U);
    EXPECT_FLOAT_EQ(status_now.history.front().utilization, 1.0F);
    EXPECT_FLOAT_EQ(status_now.history.back().utilization, 249.0F);
}

TEST_F(SamplerTest, FirstTickPublishesWithoutAHistoryPoint) {
    Sampler sampler = start();
    EXPECT_EQ(published().reason, "Starting up.");
    // A failed first collection publishes nothing, so the startup reason stays.
    run(sampler, {std::nullopt});
    EXPECT_EQ(published().reason, "Starting up.");
    run(sampler, {sample(30.0, 0.25)});
    const Status first = published();
    EXPECT_EQ(first.tier, "Easy");
    // The first counted tick publishes figures but no history point; the first point comes on the
    // second counted tick.
    EXPECT_TRUE(first.history.empty());
    EXPECT_DOUBLE_EQ(first.utilization, 30.0);
    EXPECT_FLOAT_EQ(first.stall_cpu, 0.25F);
    EXPECT_DOUBLE_EQ(first.available_mb, 2048.0);
    // The scripted readings carry no I/O stall figure, so none is published.
    EXPECT_FALSE(first.stall_io.has_value());
    run(sampler, {sample(10.0)});
    EXPECT_EQ(published().history.size(), 1U);
}

TEST_F(SamplerTest, MeanFeedsTheLoadFiguresAndMedianTheStalls) {
    Sampler sampler = start();
    run(sampler, {sample(10.0, 0.0), sample(10.0, 0.0), sample(10.0, 0.1), sample(90.0, 0.9)});
    const Status s = published();
    EXPECT_DOUBLE_EQ(s.utilization, 30.0); // mean of 10, 10, 10, 90
    EXPECT_DOUBLE_EQ(s.queue, 0.25);       // mean of the queues
    EXPECT_FLOAT_EQ(s.stall_cpu, 0.05F);   // median: (0.0 + 0.1) / 2
    // Points from counted ticks 2 and 4.
    ASSERT_EQ(s.history.size(), 2U);
    EXPECT_FLOAT_EQ(s.history.back().utilization, 90.0F); // the raw value of its tick
}

TEST_F(SamplerTest, The301stHistoryPointDropsTheOldest) {
    Sampler sampler = start();
    std::vector<std::optional<CounterSample>> readings;
    // The readings cycle through 0..100, so every value fits a percentage.
    for (int i = 1; i <= 602; ++i) {
        readings.push_back(sample(i % 101));
    }
    run(sampler, readings);
    const Status s = published();
    ASSERT_EQ(s.history.size(), 300U);
    // Points came from ticks 2, 4, ..., 602; the one of tick 2 is gone.
    EXPECT_FLOAT_EQ(s.history.front().utilization, static_cast<float>(4 % 101));
    EXPECT_FLOAT_EQ(s.history.back().utilization, static_cast<float>(602 % 101));
    // The sampler's own ring holds the same 300 points it publishes.
    EXPECT_EQ(sampler.history().size(), 300U);
}

TEST_F(SamplerTest, IconsAndTooltipFollowTheShownTierOnlyOnAChange) {
    Sampler sampler = start();
    std::vector<std::optional<CounterSample>> calm(20, sample(5.0, 0.0));
    run(sampler, calm);
    // While the tier stays Easy, no tray, window or tooltip call is made.
    EXPECT_TRUE(log.calls().empty());
    EXPECT_EQ(sampler.icon_tier(), Tier::Easy);

    // Twelve readings at 500 ms each span 6 s, well past the 1.5 s rise hold.
    std::vector<std::optional<CounterSample>> busy(12, sample(80.0, 0.5));
    run(sampler, busy);
    EXPECT_EQ(published().tier, "Braced");
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"tray set_image 32x32", "get_window main",
                                                     "window main set_icon 128x128",
                                                     "tray set_tooltip Quorvane: Braced"}));
    // `tier_icon`'s second argument chooses between the 32×32 tray image (false) and the 128×128
    // window icon (true), as the logged sizes show.
    EXPECT_EQ(tray->image->rgba, tier_icon(Tier::Braced, false)->rgba);
    EXPECT_EQ(window->icon->rgba, tier_icon(Tier::Braced, true)->rgba);

    log.clear();
    // Twenty calm readings span 10 s, past the 6 s fall hold, so exactly one more change of four
    // calls follows.
    run(sampler, calm);
    EXPECT_EQ(published().tier, "Easy");
    EXPECT_EQ(tray->tooltip, "Quorvane: Easy");
    EXPECT_EQ(tray->image->rgba, tier_icon(Tier::Easy, false)->rgba);
    EXPECT_EQ(log.calls().size(), 4U);
}

TEST_F(SamplerTest, ATierThatRisesAndFallsWithinTheRiseWindowNeverReachesTheIcons) {
    // Steps of 100 ms: eight busy readings last 800 ms, short of the 1500 ms rise hold.
    Sampler sampler = start(100);
    run(sampler, std::vector<std::optional<CounterSample>>(8, sample(5.0)));
    const std::string calm_reason = published().reason;
    run(sampler, std::vector<std::optional<CounterSample>>(8, sample(80.0, 0.5)));
    const Status held = published();
    EXPECT_EQ(held.tier, "Easy");
    // The reason line speaks of the candidate meanwhile.
    EXPECT_NE(held.reason, calm_reason);
    // The shown tier never left Easy, so the calm ticks that follow cause no change either.
    run(sampler, std::vector<std::optional<CounterSample>>(30, sample(5.0)));
    EXPECT_EQ(published().tier, "Easy");
    EXPECT_TRUE(log.calls().empty());
}

// The shown tier follows a candidate that has held for the rise delay (1.5 s) upwards and for the
// fall delay (6 s) downwards; the reason line tells when the candidate changed.
TEST_F(SamplerTest, AHigherTierIsShownAfterHoldingForOneAndAHalfSecondsALowerOneAfterSix) {
    // At 100 ms per reading, each helper search below covers at most 200 × 100 ms = 20 s.
    Sampler sampler = start(100);
    // Ticks on one reading until the published status passes the check; the clock then.
    const auto clock_when = [&](const CounterSample &reading, const auto &check) {
        for (int tick = 0; tick < 200; ++tick) {
            run(sampler, {reading});
            if (check(published())) {
                return clock_ms;
            }
        }
        ADD_FAILURE() << "the status never passed the check";
        return clock_ms;
    };
    run(sampler, std::vector<std::optional<CounterSample>>(8, sample(5.0)));
    const std::string calm_reason = published().reason;

    // The reason changes on the first tick of the new candidate, so this time marks the start of
    // its hold.
    const std::uint64_t busy_from =
        clock_when(sample(80.0, 0.5), [&](const Status &s) { return s.reason != calm_reason; });
    const std::uint64_t braced_at =
        clock_when(sample(80.0, 0.5), [](const Status &s) { return s.tier == "Braced"; });
    // The hold from the candidate's change to the shown Braced tier is exactly the 1500 ms rise
    // delay.
    EXPECT_EQ(braced_at - busy_from, 1500U);

    const std::string busy_reason = published().reason;
    const std::uint64_t calm_from =
        clock_when(sample(5.0), [&](const Status &s) { return s.reason != busy_reason; });
    const std::uint64_t easy_at =
        clock_when(sample(5.0), [](const Status &s) { return s.tier == "Easy"; });
    // The fall back to Easy takes the 6000 ms fall delay.
    EXPECT_EQ(easy_at - calm_from, 6000U);
}

TEST_F(SamplerTest, APoisonedStatusLockSkipsOnlyThePublication) {
    Sampler sampler = start();
    {
        auto guard = status->lock();
        guard->reason = "kept";
        // The guard is poisoned while it holds "kept", so later lockers find the poisoned state.
        guard.poison();
    }
    std::vector<std::optional<CounterSample>> busy(12, sample(80.0, 0.5));
    run(sampler, busy);
    {
        auto guard = status->lock();
        EXPECT_TRUE(guard.poisoned());
        EXPECT_EQ(guard->reason, "kept");
        // No publication got through, so the status still has its default Easy tier.
        EXPECT_EQ(guard->tier, "Easy");
    }
    // Twelve counted ticks still give six history points.
    EXPECT_EQ(sampler.history().size(), 6U);
    // The tray is still updated even though the publication was skipped.
    EXPECT_EQ(tray->tooltip, "Quorvane: Braced");
}

TEST(SamplerStart, CountersThatCannotOpenEndTheThreadWithItsLine) {
    CallLog log;
    FakeApp app(log);
    auto status = make_shared_status();
    SamplerSeams seams = testing::offline_seams(
        []() -> CounterOpening {
            // The open fails with QueryOpenFailed.
            return std::unexpected(CounterError{CounterErrorKind::QueryOpenFailed, {}});
        },
        [] { return std::uint64_t{0}; });
    ::testing::internal::CaptureStderr();
    const auto sampler = Sampler::start(
        SamplerHandles{.tray = nullptr, .app = &app, .containers = nullptr, .status = status},
        std::move(seams));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Quorvane could not open performance counters.\n");
    // No sampler is returned, the status keeps its startup reason, and the app receives no calls.
    EXPECT_FALSE(sampler.has_value());
    EXPECT_EQ(read_status(*status).reason, "Starting up.");
    EXPECT_TRUE(log.calls().empty());
}

TEST(HistoryRing, KeepsTheLast300OldestFirst) {
    HistoryRing ring;
    // 700 pushes into a ring of 300 leave values 400 to 699, oldest first.
    for (int i = 0; i < 700; ++i) {
        HistoryPoint point;
        point.utilization = static_cast<float>(i);
        ring.push(point);
    }
    const auto points = ring.oldest_first();
    ASSERT_EQ(points.size(), 300U);
    EXPECT_FLOAT_EQ(points.front().utilization, 400.0F);
    EXPECT_FLOAT_EQ(points.back().utilization, 699.0F);
}

} // namespace
} // namespace quorvane
