/*
 * Exercises the start-up path against the fake shell: setup_app's tray, icons and thread order,
 * run_app's registration, build, run and shut-down order, the tray menu, window-close handling,
 * generate_context's window and policy, and the exits with code 101 on failure. Most workers come
 * from recording_workers, which only write a line to the shared CallLog, so most tests compare the
 * log's calls with an expected order. Some tests take the real instance lock in a test place, to
 * check that a later launch hands over its show request and that shows are spaced. The last test
 * runs the real sampler loop to check that run_app stops every thread before the shell is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cadences.hpp"
#include "fake_shell.hpp"
#include "icons/tier_icon.hpp"
#include "loop/sampler_loop.hpp"
#include "loop_sources.hpp"
#include "platform/instance_place.hpp"
#include "startup.hpp"

namespace quorvane {
namespace {

using testing::CallLog;
using testing::FakeApp;
using testing::FakeBuilder;

// Workers that only note which thread would have been started.
Workers recording_workers(CallLog &log, std::optional<SamplerHandles> *sampler = nullptr) {
    // Each callback only appends a line, so tests read the order of thread starts from the log.
    // stop reports true, so run_app takes its normal ending. show_requests stays null unless a
    // test sets it.
    return Workers{
        .spawn_topmost_keeper =
            [&log](shell::NativeHandle handle) {
                // The handle is written into the line so a test can check which handle was passed;
                // the first test expects 42 from the fake window.
                log.add("thread topmost_keeper " + std::to_string(handle));
            },
        .docker_poll = [&log](std::shared_ptr<ContainerList>) { log.add("thread docker_poll"); },
        .sampler =
            [&log, sampler](SamplerHandles handles) {
                log.add("thread sampler");
                // The handles are kept only when the caller passes somewhere to put them, so the
                // first test can compare them with the fake app's tray, app and status.
                if (sampler != nullptr) {
                    *sampler = std::move(handles);
                }
            },
        .stop =
            [&log](std::chrono::milliseconds) {
                log.add("stop threads");
                return true;
            },
        .show_requests = nullptr,
        .give_up_instance = [&log] { log.add("give up instance"); },
    };
}

// generate_context fails on an empty asset list, as FailsWithoutThePage shows, so run_app needs at
// least this one page; its bytes are static and live for the whole run.
std::vector<shell::Asset> page_only() {
    static const std::uint8_t page[] = {1, 2, 3};
    return {{"/index.html", "text/html", page}};
}

// The set-up step, with no later launch heard yet.
shell::Result set_up(shell::App &app, const std::shared_ptr<SharedStatus> &status,
                     const Workers &workers) {
    // A fresh WindowShows holds no request, so setup_app has no kept show to carry out.
    WindowShows shows;
    return setup_app(app, status, workers, shows);
}

TEST(SetupApp, BuildsTrayAndIconThenStartsTheThreadsInOrder) {
    CallLog log;
    FakeApp app(log);
    app.add_window("main");
    auto status = make_shared_status();
    std::optional<SamplerHandles> sampler;

    ASSERT_TRUE(set_up(app, status, recording_workers(log, &sampler)));

    // The tray comes first, then the 128x128 window icon, then the native handle for the
    // keep-on-top thread, then the docker poll and sampler threads. main is looked up twice: once
    // for the icon and once for the handle.
    const std::vector<std::string> expected{
        "build_tray quorvane tooltip=Quorvane image=32x32 menu=show:Show,quit:Quit Quorvane",
        "get_window main",
        "window main set_icon 128x128",
        "get_window main",
        "window main native_handle",
        "thread topmost_keeper 42",
        "thread docker_poll",
        "thread sampler",
    };
    EXPECT_EQ(log.calls(), expected);
    ASSERT_TRUE(app.tray);
    EXPECT_TRUE(std::ranges::all_of(app.tray->config.menu, &shell::MenuItem::enabled));
    // An icon that a restarted shell refuses is tried again a second later.
    EXPECT_EQ(app.tray->config.add_retry_period, std::chrono::seconds(1));
    // The sampler gets the same tray, app and status that set-up used, and a non-null container
    // list.
    ASSERT_TRUE(sampler.has_value());
    EXPECT_EQ(sampler->tray, app.tray);
    EXPECT_EQ(sampler->app, &app);
    EXPECT_EQ(sampler->status, status);
    EXPECT_TRUE(sampler->containers);
}

TEST(SetupApp, TrayIconIsTheEasyTint) {
    CallLog log;
    FakeApp app(log);
    ASSERT_TRUE(set_up(app, make_shared_status(), recording_workers(log)));
    ASSERT_TRUE(app.tray);
    const shell::Image &image = app.tray->config.image;
    // any_visible stops an all-transparent image from passing with no pixel checked.
    bool any_visible = false;
    // Pixels are four bytes, RGBA. Only pixels with non-zero alpha must carry the 63, 158, 109
    // tint; the colour of transparent pixels is not checked.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        if (image.rgba[i + 3] != 0) {
            any_visible = true;
            EXPECT_EQ(image.rgba[i], 63);
            EXPECT_EQ(image.rgba[i + 1], 158);
            EXPECT_EQ(image.rgba[i + 2], 109);
        }
    }
    EXPECT_TRUE(any_visible);
}

TEST(SetupApp, WithoutTheWindowTheOtherThreadsStillStart) {
    CallLog log;
    // No window is added, so the lookup of main finds nothing: the icon and keep-on-top steps are
    // skipped, but the docker poll and the sampler still start exactly once each.
    FakeApp app(log);
    ASSERT_TRUE(set_up(app, make_shared_status(), recording_workers(log)));
    const auto calls = log.calls();
    EXPECT_EQ(std::ranges::count(calls, std::string("thread docker_poll")), 1);
    EXPECT_EQ(std::ranges::count(calls, std::string("thread sampler")), 1);
    EXPECT_TRUE(std::ranges::none_of(
        calls, [](const std::string &call) { return call.starts_with("thread topmost"); }));
}

TEST(SetupApp, WithoutANativeHandleNoKeepOnTopThread) {
    CallLog log;
    FakeApp app(log);
    // The window exists but reports no native handle. Only the keep-on-top thread is left out, and
    // the sampler is still the last thing started.
    app.add_window("main")->handle.reset();
    ASSERT_TRUE(set_up(app, make_shared_status(), recording_workers(log)));
    const auto calls = log.calls();
    EXPECT_TRUE(std::ranges::none_of(
        calls, [](const std::string &call) { return call.starts_with("thread topmost"); }));
    EXPECT_EQ(calls.back(), "thread sampler");
}

TEST(SetupApp, AFailingWindowIconIsIgnored) {
    CallLog log;
    FakeApp app(log);
    // fail_with makes the window's calls fail; set-up still succeeds and still reaches the
    // sampler.
    app.add_window("main")->fail_with = "refused";
    EXPECT_TRUE(set_up(app, make_shared_status(), recording_workers(log)));
    EXPECT_EQ(log.calls().back(), "thread sampler");
}

TEST(SetupApp, ATrayFailureIsTheSetUpError) {
    CallLog log;
    FakeApp app(log);
    // A tray error ends set-up at once: the failed build_tray is the only logged call, so no
    // thread starts.
    app.tray_error = "no tray";
    const auto result = set_up(app, make_shared_status(), recording_workers(log));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no tray");
    EXPECT_EQ(log.calls().size(), 1U);
}

// A later launch's request for the window is heard from the start, while the windows are still
// being built (a runtime that answers late): the show is kept until the set-up step, then shows
// the window once, restored and focused; a request after the set-up shows it at once.
TEST(RunApp, ARequestForTheWindowDuringTheBuildIsKeptUntilTheWindowExists) {
    CallLog log;
    FakeBuilder builder(log);
    builder.app.add_window("main");
    Workers workers = recording_workers(log);
    std::function<void()> show;
    // This worker receives the show callback. The test keeps it, and the log line lets it check
    // that the channel starts before build.
    workers.show_requests = [&log, &show](std::function<void()> given) {
        log.add("thread show_requests");
        show = std::move(given);
    };
    builder.while_building = [&] {
        ASSERT_TRUE(show) << "no request is heard while the windows are built";
        // Two requests arrive while no window exists yet; after set-up they must become a single
        // show.
        show();
        show();
    };
    EXPECT_EQ(run_app(builder, page_only(), CommandPlatform{}, workers), 0);
    const auto calls = log.calls();
    const auto at = [&calls](const std::string &call) {
        return std::ranges::find(calls, call) - calls.begin();
    };
    EXPECT_LT(at("thread show_requests"), at("build"));
    // Between the sampler's start, which ends set-up, and the last two calls, which are give up
    // instance and stop threads, there must be exactly one lookup, show and focus.
    const std::vector<std::string> after_setup(calls.begin() + at("thread sampler") + 1,
                                               calls.end() - 2);
    EXPECT_EQ(after_setup, (std::vector<std::string>{"get_window main", "window main show",
                                                     "window main set_focus"}))
        << "the requests kept were not carried out once, after the set-up";

    // Once set-up is done, a request shows and focuses the window straight away.
    log.clear();
    show();
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"get_window main", "window main show",
                                                     "window main set_focus"}));
}

// The same with the real lock and its channel: a launch made during a slow start hands over and
// ends with 0, and the window shows once it exists.
TEST(RunApp, ALaunchDuringASlowStartHandsOverAndEndsWithZero) {
    // The real lock is taken in a place of the test's own, so that claim_launch during the build
    // acts as a second launch against it.
    const testing::InstancePlaceForTest place;
    auto claim = try_lock_instance(place.place());
    ASSERT_TRUE(claim && *claim);
    CallLog log;
    FakeBuilder builder(log);
    builder.app.add_window("main");
    // The real system workers listen on the lock's channel; only the three thread workers are
    // swapped for recording ones.
    Workers workers =
        system_workers(CommandPlatform{}, std::make_shared<InstanceLock>(std::move(**claim)));
    const Workers recorded = recording_workers(log);
    workers.spawn_topmost_keeper = recorded.spawn_topmost_keeper;
    workers.docker_poll = recorded.docker_poll;
    workers.sampler = recorded.sampler;
    std::optional<Launch> later;
    builder.while_building = [&] {
        // The second launch, made while the first is still building, must hand over instead of
        // starting, and settle_launch then yields exit code 0.
        later = claim_launch(place.place(), std::chrono::seconds(5));
        log.add("later launch ended");
    };
    EXPECT_EQ(run_app(builder, page_only(), CommandPlatform{}, workers), 0);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->outcome, LaunchOutcome::HandedOver);
    EXPECT_EQ(settle_launch(*later), std::optional<int>(0));
    const auto calls = log.calls();
    const auto shown = std::ranges::find(calls, std::string("window main show"));
    EXPECT_NE(shown, calls.end()) << "the window was not shown";
    // The show must come after the sampler's start, that is after set-up.
    EXPECT_LT(std::ranges::find(calls, std::string("thread sampler")), shown)
        << "shown before the set-up";
}

// A launch made while the quit goes on must find the lock free: the tray's quit gives it up
// before it ends the application; any other item leaves it held.
TEST(SetupApp, TheTraysQuitGivesTheInstanceUpBeforeTheExit) {
    // Only the exact id quit gives the instance up, and it does so before exit 0; show and an
    // unknown id leave it held.
    for (const std::string item : {"quit", "show", "other"}) {
        SCOPED_TRACE(item);
        CallLog log;
        FakeApp app(log);
        ASSERT_TRUE(set_up(app, make_shared_status(), recording_workers(log)));
        ASSERT_TRUE(app.tray);
        log.clear();
        app.tray->config.on_menu_event(app, item);
        const auto calls = log.calls();
        if (item == "quit") {
            EXPECT_EQ(calls, (std::vector<std::string>{"give up instance", "exit 0"}));
        } else {
            EXPECT_EQ(std::ranges::count(calls, "give up instance"), 0);
        }
    }
}

// Requests for the window, however fast they come, show it at most once per spacing.
TEST(SystemWorkers, ShowsComeAtLeastTheSpacingApart) {
    const testing::InstancePlaceForTest place;
    auto claim = try_lock_instance(place.place());
    ASSERT_TRUE(claim && *claim);
    Workers workers =
        system_workers(CommandPlatform{}, std::make_shared<InstanceLock>(std::move(**claim)));
    // The show callback may run on a thread other than the test's, so the recorded times are
    // guarded by the mutex.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> shows;
    workers.show_requests([&] {
        const std::lock_guard hold(mutex);
        shows.push_back(std::chrono::steady_clock::now());
    });
    constexpr int requests = 3;
    for (int request = 0; request < requests; ++request) {
        EXPECT_TRUE(request_show(place.place(), std::chrono::seconds(5))) << request;
    }
    // stop must report that the workers ended within worker_stop_limit before the shows are
    // counted, so all three are recorded.
    EXPECT_TRUE(workers.stop(worker_stop_limit));
    ASSERT_EQ(shows.size(), static_cast<std::size_t>(requests));
    for (std::size_t i = 1; i < shows.size(); ++i) {
        // Each gap between consecutive shows must be at least cadences::show_spacing, however
        // quickly the requests were sent.
        EXPECT_GE(shows[i] - shows[i - 1], cadences::show_spacing) << "show " << i;
    }
}

TEST(WindowEvents, CloseIsCancelledAndTheWindowHidden) {
    CallLog log;
    testing::FakeWindow window(log, "main");
    // A close is always prevented and the window hidden instead. The close stays prevented even
    // when hide fails, and any other kind of event is left alone with no calls.
    shell::WindowEvent close(shell::WindowEventKind::CloseRequested);
    on_window_event(window, close);
    EXPECT_TRUE(close.close_prevented());
    EXPECT_EQ(log.calls(), std::vector<std::string>{"window main hide"});

    log.clear();
    window.fail_with = "cannot hide";
    shell::WindowEvent again(shell::WindowEventKind::CloseRequested);
    on_window_event(window, again);
    EXPECT_TRUE(again.close_prevented());

    log.clear();
    shell::WindowEvent other(shell::WindowEventKind::Other);
    on_window_event(window, other);
    EXPECT_FALSE(other.close_prevented());
    EXPECT_TRUE(log.calls().empty());
}

TEST(WindowEvents, CloseMinimisesWhileNoTrayIsShown) {
    CallLog log;
    testing::FakeWindow window(log, "main");
    // The second argument is false here, and on_window_event then minimises instead of hiding;
    // with true it hides again.
    shell::WindowEvent close(shell::WindowEventKind::CloseRequested, false);
    on_window_event(window, close);
    EXPECT_TRUE(close.close_prevented());
    EXPECT_EQ(log.calls(), std::vector<std::string>{"window main minimize"});

    // A host that appears later brings the hiding back.
    log.clear();
    shell::WindowEvent later(shell::WindowEventKind::CloseRequested, true);
    on_window_event(window, later);
    EXPECT_EQ(log.calls(), std::vector<std::string>{"window main hide"});
}

TEST(TrayMenu, ItemsByExactId) {
    struct Case {
        std::string id;
        std::vector<std::string> calls;
        std::optional<int> exit_code;
    };
    // Ids match exactly: a different case, a trailing space or an empty id log nothing and set no
    // exit code.
    const std::vector<Case> cases{
        {"quit", {"exit 0"}, 0},
        {"show", {"get_window main", "window main show", "window main set_focus"}, std::nullopt},
        {"Show", {}, std::nullopt},
        {"quit ", {}, std::nullopt},
        {"", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        CallLog log;
        FakeApp app(log);
        app.add_window("main");
        on_tray_menu_event(app, c.id);
        EXPECT_EQ(log.calls(), c.calls) << c.id;
        EXPECT_EQ(app.exit_code, c.exit_code) << c.id;
    }
}

TEST(TrayMenu, ShowWithoutTheWindowDoesNothingElse) {
    CallLog log;
    FakeApp app(log);
    // Without a main window, show stops after the lookup.
    on_tray_menu_event(app, "show");
    EXPECT_EQ(log.calls(), std::vector<std::string>{"get_window main"});
}

TEST(TrayMenu, ShowFocusesEvenWhenShowFails) {
    CallLog log;
    FakeApp app(log);
    // Even when show fails, focus is still asked for.
    app.add_window("main")->fail_with = "refused";
    on_tray_menu_event(app, "show");
    EXPECT_EQ(log.calls().back(), "window main set_focus");
}

TEST(GenerateContext, TheMainWindowAndThePagePolicy) {
    const auto context = generate_context(page_only());
    ASSERT_TRUE(context);
    ASSERT_EQ(context->windows.size(), 1U);
    const shell::WindowConfig &window = context->windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Quorvane");
    // The one main window is fixed at 900 x 588, cannot be resized or maximised, has no
    // decorations, stays on top and starts visible.
    EXPECT_EQ(window.width, 900U);
    EXPECT_EQ(window.height, 588U);
    EXPECT_FALSE(window.resizable);
    EXPECT_FALSE(window.maximizable);
    EXPECT_FALSE(window.decorations);
    EXPECT_TRUE(window.always_on_top);
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.theme, "Light");
    // The policy allows the page's own sources plus inline styles and scripts, and main is the
    // only window listed for dragging.
    EXPECT_EQ(context->content_security_policy,
              "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' "
              "'unsafe-inline'");
    EXPECT_EQ(context->drag_windows, std::vector<std::string>{"main"});
    EXPECT_FALSE(context->identifier.empty());
}

TEST(GenerateContext, FailsWithoutThePage) { EXPECT_FALSE(generate_context({})); }

TEST(RunApp, RegistersInOrderBuildsAndRuns) {
    CallLog log;
    FakeBuilder builder(log);
    builder.app.add_window("main");
    const int code = run_app(builder, page_only(), CommandPlatform{}, recording_workers(log));
    EXPECT_EQ(code, 0);
    const auto calls = log.calls();
    const std::vector<std::string> head(calls.begin(), calls.begin() + 6);
    // The order is: manage, the window event handler, the invoke handler, setup, then build and
    // run.
    EXPECT_EQ(head, (std::vector<std::string>{"manage", "on_window_event", "invoke_handler",
                                              "setup", "build", "run"}));
    // The lock goes first, then the threads.
    const std::vector<std::string> tail(calls.end() - 2, calls.end());
    // After run, the instance is given up before the threads are stopped.
    EXPECT_EQ(tail, (std::vector<std::string>{"give up instance", "stop threads"}));
    ASSERT_TRUE(builder.setup_result.has_value());
    EXPECT_TRUE(*builder.setup_result);

    // The managed state is the shared Status that the sampling thread gets too.
    const auto *state = std::any_cast<std::shared_ptr<SharedStatus>>(&builder.app.state_value);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(read_status(**state).reason, "Starting up.");
    ASSERT_EQ(builder.commands.size(), 7U);
}

TEST(RunAppDeathTest, ABuildFailureStopsWithItsMessage) {
    // The threadsafe style re-runs the test binary in the child process, which suits code that
    // starts threads. run_app must exit with 101 and print the build error after its prefix.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CallLog log;
    FakeBuilder builder(log);
    builder.build_error = "cannot open the display";
    EXPECT_EXIT(run_app(builder, page_only(), CommandPlatform{}, recording_workers(log)),
                ::testing::ExitedWithCode(101),
                "Quorvane failed to start: cannot open the display");
}

TEST(RunAppDeathTest, AFailedContextExitsWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CallLog log;
    FakeBuilder builder(log);
    // With no assets the context cannot be generated, and run_app exits with 101.
    EXPECT_EXIT(run_app(builder, {}, CommandPlatform{}, recording_workers(log)),
                ::testing::ExitedWithCode(101), "generated application context failed");
}

// Told and ended with the same code whether or not a worker thread outlives the stop's limit
// (a Docker listing under way), which ends the process without its destructors.
TEST(RunAppDeathTest, ASetUpFailureStopsWithItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool threads_end : {true, false}) {
        SCOPED_TRACE(threads_end ? "the threads ended" : "a thread outlived the stop");
        CallLog log;
        FakeBuilder builder(log);
        builder.app.tray_error = "the tray icon could not be added";
        Workers workers = recording_workers(log);
        // Returning false acts as a worker that outlived the stop limit; the exit code and the
        // message must be the same in both passes.
        workers.stop = [threads_end](std::chrono::milliseconds) { return threads_end; };
        EXPECT_EXIT(run_app(builder, page_only(), CommandPlatform{}, workers),
                    ::testing::ExitedWithCode(101),
                    "Quorvane failed to start: the tray icon could not be added");
    }
}

// Counters that swing between idle and a long run queue, held for long enough to carry the
// median of the sample window, so that the shown tier keeps changing.
class SwingingCounters final : public CounterSource {
  public:
    static constexpr std::uint64_t swing_readings = 6;

    std::expected<CounterSample, CounterError> sample() override {
        CounterSample s;
        // readings_ / 6 % 2 gives phases six samples long: readings 0 to 5 are idle, 6 to 11 busy,
        // 12 to 17 idle again, and so on.
        const bool busy = (readings_++ / swing_readings) % 2 == 1;
        s.processor_time_pct = busy ? 100.0 : 1.0;
        s.queue_length = busy ? 40.0 : 0.0;
        // Available memory stays fixed, so only processor time and queue length move the tier.
        s.available_mb = 2048.0;
        return s;
    }

  private:
    std::uint64_t readings_ = 0;
};

// Quit while the sampling thread re-tints the icons on every change of the tier: by the time
// run_app returns, no thread may reach the application or its window any more, since the shell
// goes right after (under AddressSanitizer a late call is a use after free).
TEST(RunApp, QuitWhileTheTierChangesStopsTheThreadsBeforeTheShellGoes) {
    CallLog log;
    auto builder = std::make_unique<FakeBuilder>(log);
    builder->app.add_window("main");
    std::atomic<std::uint64_t> clock_ms{1'000'000};
    // Each read of the clock adds 10 000 ms and the loop waits only 1 ms, so the sampler goes
    // through many samples in little real time.
    const auto seams = [&clock_ms] {
        SamplerSeams seams = testing::offline_seams(
            []() -> CounterOpening { return std::make_unique<SwingingCounters>(); },
            [&clock_ms] { return clock_ms += 10'000; });
        seams.wait = std::chrono::milliseconds(1);
        return seams;
    };
    // idle keeps waiting in 1 ms steps until wait_for returns false, which ends the loop on stop.
    const auto idle = [](const StopSignal &stop) {
        while (stop.wait_for(std::chrono::milliseconds(1))) {
        }
    };
    // These workers run on threads. Every body only waits for the stop, except the real sampler
    // loop, which re-tints the icons.
    Workers workers = threaded_workers(WorkerBodies{
        .topmost_keeper = [idle](shell::NativeHandle, const StopSignal &stop) { idle(stop); },
        .docker_poll = [idle](std::shared_ptr<ContainerList>,
                              const StopSignal &stop) { idle(stop); },
        .sampler =
            [&seams](SamplerHandles handles, const StopSignal &stop) {
                sampler_loop(std::move(handles), seams(), stop);
            },
        .show_requests = nullptr,
    });
    // The application runs until the icons have changed a few times.
    builder->while_running = [&log] {
        const auto changes = [&log] {
            return std::ranges::count(log.calls(), std::string("window main set_icon 128x128"));
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (changes() < 10 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    EXPECT_EQ(run_app(*builder, page_only(), CommandPlatform{}, workers), 0);
    EXPECT_GE(std::ranges::count(log.calls(), std::string("window main set_icon 128x128")), 10);
    // Destroying the builder frees the fake app; after that the count of calls must not grow
    // during the following 100 ms.
    builder.reset();
    // Anything still running would now reach the freed application; give it the time to.
    const std::size_t calls = log.calls().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log.calls().size(), calls) << "a thread went on after the quit";
}

} // namespace
} // namespace quorvane
