/*
 * Tests invoke_handler's commands against FakeApp, FakeWindow and FakePlatform, which all write
 * into one CallLog, so each test checks the exact call sequence and the FakeReply's value or
 * error. The Commands fixture resets the taskbar_mode and helper_reconnect flags before and after
 * each test. The handlers change these flags, and they are not fixture members. invoke clears the
 * log before every command, so log.calls() holds only that command's calls. Standalone tests cover
 * concurrent enable_temperature calls, command_specs and topmost_keeper_round; they reset the
 * flags themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_flags.hpp"
#include "app_settings.hpp"
#include "commands/commands.hpp"
#include "fake_shell.hpp"
#include "status/shared_status.hpp"
#include "status/status_json.hpp"

namespace quorvane {
namespace {

using testing::CallLog;
using testing::FakeApp;
using testing::FakeReply;
using testing::FakeWindow;

// A platform whose calls are noted in the log and answered from the fields.
struct FakePlatform {
    // Shared with FakeApp, so platform calls and window calls land in one ordered list.
    CallLog &log;
    // The "run_elevated /app/helper --setup" expectations depend on this default path.
    std::expected<std::filesystem::path, SetupError> helper = std::filesystem::path("/app/helper");
    // Returned by run_elevated: either the set-up's exit code or a launch error. The tests expect
    // 0 to answer "Temperature enabled." and to set helper_reconnect.
    std::expected<std::uint32_t, InstallerError> exit_code = 0U;
    std::expected<void, std::string> link_result{};
    // Answered by user_is_busy, which topmost_keeper_round consults before raising.
    bool busy = false;
    // Run inside the elevated launch when set: how a task can fail by throwing.
    std::function<void()> launch_failure{};

    // The lambdas capture this and read the fields at call time. The FakePlatform must outlive the
    // returned CommandPlatform, and field changes made after bind still reach later calls.
    CommandPlatform bind() {
        return CommandPlatform{
            .helper_path =
                [this] {
                    log.add("helper_path");
                    return helper;
                },
            .run_elevated =
                [this](const std::filesystem::path &program, std::string_view parameters) {
                    // Logged before the failure runs, so a launch that throws still shows in the
                    // log.
                    log.add("run_elevated " + program.string() + " " + std::string(parameters));
                    if (launch_failure) {
                        // Throws out of run_elevated. The tests expect the handler to catch any
                        // type and still answer the reply once.
                        launch_failure();
                    }
                    return exit_code;
                },
            .open_link =
                [this](std::string_view link) {
                    log.add("open_link " + std::string(link));
                    return link_result;
                },
            .set_topmost =
                [this](shell::NativeHandle handle) {
                    // The handle is logged in decimal, so FakeWindow's default handle 0x2a appears
                    // as "set_topmost 42".
                    log.add("set_topmost " + std::to_string(handle));
                },
            .user_is_busy = [this] { return busy; },
        };
    }
};

class Commands : public ::testing::Test {
  protected:
    void SetUp() override {
        // These flags live outside the fixture. Resetting them on both ends keeps one test's
        // leftover state out of the next.
        taskbar_mode.store(false);
        helper_reconnect.store(false);
        // Labelled "main" so the expected texts read "window main ...".
        window = app.add_window("main");
        // The get_status tests write into status and expect the reply to carry it, which relies on
        // the app holding this record.
        app.state_value = status;
    }
    void TearDown() override {
        taskbar_mode.store(false);
        helper_reconnect.store(false);
    }

    // Calls the command and returns its reply; the calls it made are in the log.
    std::shared_ptr<FakeReply> invoke(const std::string &name,
                                      nlohmann::json args = nlohmann::json::object()) {
        auto reply = std::make_shared<FakeReply>();
        // The call carries the fixture's window, so window commands act on "main".
        shell::Invoke call{name, std::move(args), window, reply};
        // Cleared before each command, so the fixture's own set-up calls never show in the
        // expected lists.
        log.clear();
        // handled tells whether invoke_handler claimed the name. A fresh binding is made for each
        // call.
        handled = invoke_handler(app, call, platform.bind());
        return reply;
    }

    CallLog log;
    FakeApp app{log};
    std::shared_ptr<FakeWindow> window;
    std::shared_ptr<SharedStatus> status = make_shared_status();
    FakePlatform platform{log};
    bool handled = false;
};

// Taskbar appears twice to show that repeating a mode still resizes and raises. Sizes: taskbar
// 360x48, collapsed 900x124, expanded 900x588.
TEST_F(Commands, SetModeShapes) {
    struct Case {
        std::string mode;
        std::string size;
        bool taskbar;
    };
    const std::vector<Case> cases{
        {"taskbar", "set_size 360x48", true},
        {"collapsed", "set_size 900x124", false},
        {"taskbar", "set_size 360x48", true},
        {"expanded", "set_size 900x588", false},
    };
    for (const Case &c : cases) {
        auto reply = invoke("set_mode", {{"mode", c.mode}});
        EXPECT_EQ(reply->value(), "null") << c.mode;
        EXPECT_EQ(taskbar_mode.load(), c.taskbar) << c.mode;
        const auto calls = log.calls();
        ASSERT_FALSE(calls.empty());
        // The resize is always the first call the command makes.
        EXPECT_EQ(calls.front(), "window main " + c.size);
        // The taskbar shape is raised once at once; the others are not.
        EXPECT_EQ(std::ranges::count(calls, std::string("set_topmost 42")), c.taskbar ? 1 : 0)
            << c.mode;
    }
}

// The flag starts true so the test can show that a rejected name leaves it alone.
TEST_F(Commands, SetModeUnknownNamesChangeNothing) {
    taskbar_mode.store(true);
    // Names match exactly: a different case, a trailing space or an empty text is rejected.
    for (const std::string mode : {"Taskbar", "EXPANDED", "", "taskbar "}) {
        auto reply = invoke("set_mode", {{"mode", mode}});
        // The error quotes the mode verbatim, including an empty one.
        EXPECT_EQ(reply->error(), "no such mode: " + mode);
        // An empty log means no window call at all was made for an unknown mode.
        EXPECT_TRUE(log.calls().empty()) << mode;
        EXPECT_TRUE(taskbar_mode.load());
    }
}

// The flag changes only after the resize succeeds; the resize's error text becomes the reply.
TEST_F(Commands, SetModeResizeFailureKeepsTheFlag) {
    window->fail_with = "resize refused";
    auto reply = invoke("set_mode", {{"mode", "taskbar"}});
    EXPECT_EQ(reply->error(), "resize refused");
    EXPECT_FALSE(taskbar_mode.load());
}

// With no handle, native_handle fails. The mode is still set and answered null, but no set_topmost
// call is made.
TEST_F(Commands, SetModeTaskbarWithoutHandleSkipsTheRaise) {
    window->handle.reset();
    auto reply = invoke("set_mode", {{"mode", "taskbar"}});
    EXPECT_EQ(reply->value(), "null");
    EXPECT_TRUE(taskbar_mode.load());
    EXPECT_EQ(std::ranges::count_if(log.calls(),
                                    [](const std::string &c) { return c.starts_with("set_top"); }),
              0);
}

// Each command maps to its window operation, and a window failure's text is passed through as the
// reply's error.
TEST_F(Commands, MinimizeAndHide) {
    EXPECT_EQ(invoke("minimize_window")->value(), "null");
    EXPECT_EQ(log.calls(), std::vector<std::string>{"window main minimize"});
    EXPECT_EQ(invoke("hide_window")->value(), "null");
    EXPECT_EQ(log.calls(), std::vector<std::string>{"window main hide"});
    window->fail_with = "no window manager";
    EXPECT_EQ(invoke("minimize_window")->error(), "no window manager");
    EXPECT_EQ(invoke("hide_window")->error(), "no window manager");
}

// The page's close button follows the window's own close: with no tray host to bring a hidden
// window back, it minimises.
TEST_F(Commands, HideWithoutATrayHostMinimises) {
    // tray_on_show false makes tray_shown() false, so hide_window falls back to minimize.
    app.tray_on_show = false;
    EXPECT_EQ(invoke("hide_window")->value(), "null");
    EXPECT_EQ(log.calls(), std::vector<std::string>{"window main minimize"});
    app.tray_on_show = true;
    EXPECT_EQ(invoke("hide_window")->value(), "null");
    EXPECT_EQ(log.calls(), std::vector<std::string>{"window main hide"});
}

TEST_F(Commands, GetStatusAnswersTheStoredRecord) {
    {
        auto guard = status->lock();
        guard->tier = "Braced";
        guard->reason = "Processor waiting.";
    }
    auto reply = invoke("get_status");
    ASSERT_TRUE(reply->value().has_value());
    const auto json = nlohmann::json::parse(*reply->value());
    EXPECT_EQ(json["tier"], "Braced");
    EXPECT_EQ(json["reason"], "Processor waiting.");
}

TEST_F(Commands, GetStatusAfterAFailedHolderAnswersTheDefault) {
    {
        auto guard = status->lock();
        guard->tier = "Strained";
        // Marks the record as left by a failed holder. The reply is then the serialised default,
        // resolved rather than rejected, not "Strained".
        guard.poison();
    }
    auto reply = invoke("get_status");
    EXPECT_EQ(reply->value(), serialize_status(status_default()));
    EXPECT_FALSE(reply->error().has_value());
}

// Codes 1 to 4 have their own texts. Code 5, code 259 and 4294967295 (the largest 32-bit value)
// all fall back to "Setup did not complete.".
TEST_F(Commands, EnableTemperatureExitCodes) {
    struct Case {
        std::uint32_t code;
        std::optional<std::string> value;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases{
        {0, "\"Temperature enabled.\"", std::nullopt},
        {1, std::nullopt, "Setup did not complete."},
        {2, std::nullopt, "Setup was declined."},
        {3, std::nullopt, "The hardware driver could not be installed."},
        {4, std::nullopt, "The background helper could not be registered."},
        {5, std::nullopt, "Setup did not complete."},
        {259, std::nullopt, "Setup did not complete."},
        {4294967295U, std::nullopt, "Setup did not complete."},
    };
    for (const Case &c : cases) {
        // Reset per case, because code 0 sets the flag and a stale true would mask a failing case.
        helper_reconnect.store(false);
        platform.exit_code = c.code;
        auto reply = invoke("enable_temperature");
        EXPECT_EQ(reply->value(), c.value) << c.code;
        EXPECT_EQ(reply->error(), c.error) << c.code;
        EXPECT_EQ(helper_reconnect.load(), c.code == 0) << c.code;
        // The set-up runs as a blocking task. FakeApp runs it inline here, so its calls are logged
        // by the time invoke returns.
        EXPECT_EQ(log.calls(), (std::vector<std::string>{"spawn_blocking", "helper_path",
                                                         "run_elevated /app/helper --setup"}));
    }
}

// Launch errors from run_elevated map to their own texts, and neither sets helper_reconnect.
TEST_F(Commands, EnableTemperatureLaunchFailures) {
    platform.exit_code = std::unexpected(InstallerError::Declined);
    EXPECT_EQ(invoke("enable_temperature")->error(), "installation was declined");
    platform.exit_code = std::unexpected(InstallerError::NotStarted);
    EXPECT_EQ(invoke("enable_temperature")->error(), "the installer could not be started");
    EXPECT_FALSE(helper_reconnect.load());
}

// A missing helper stops the command before run_elevated, so no elevation is asked for.
TEST_F(Commands, EnableTemperatureWithoutHelperAsksNoElevation) {
    platform.helper = std::unexpected(SetupError::HelperNotFound);
    auto reply = invoke("enable_temperature");
    EXPECT_EQ(reply->error(), "the helper program could not be found next to Quorvane");
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"spawn_blocking", "helper_path"}));
}

TEST_F(Commands, EnableTemperatureAnswersATaskThatThrowsAnything) {
    struct Thrown {
        std::string name;
        std::function<void()> failure;
    };
    struct NotAnException {};
    // Covers a std::exception, an int, a std::string and a plain struct, so the handler must catch
    // every type, not only standard exceptions.
    const std::vector<Thrown> cases = {
        {"a standard exception", [] { throw std::runtime_error("worker failed"); }},
        {"a number", [] { throw 42; }},
        {"a text", [] { throw std::string("worker failed"); }},
        {"a value of no exception type", [] { throw NotAnException{}; }},
    };
    for (const Thrown &c : cases) {
        platform.launch_failure = c.failure;
        std::shared_ptr<FakeReply> reply;
        // The task runs inline under FakeApp, so an exception escaping the handler would surface
        // right here.
        ASSERT_NO_THROW(reply = invoke("enable_temperature")) << c.name;
        EXPECT_EQ(reply->error(), "the installer could not be started") << c.name;
        // Exactly one resolve or reject per call, even when the task throws.
        EXPECT_EQ(reply->answers(), 1) << c.name;
        EXPECT_FALSE(helper_reconnect.load()) << c.name;
    }
}

TEST_F(Commands, EnableTemperatureWithoutAWorker) {
    // spawn_blocking then returns an error without running the task; the reply is rejected once.
    app.blocking_fails = true;
    auto reply = invoke("enable_temperature");
    EXPECT_EQ(reply->error(), "the installer could not be started");
    EXPECT_EQ(reply->answers(), 1);
}

// Twenty calls at once start one set-up; the others are answered at once. Once it has answered,
// the next call starts a set-up again, as does one after a failed start.
TEST(EnableTemperatureConcurrency, OneSetUpAtATime) {
    CallLog log;
    FakeApp app{log};
    // Each task gets its own thread, so the first set-up is still inside run_elevated when the
    // other calls arrive.
    app.threaded_blocking = true;
    std::atomic<int> launches{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FakePlatform fake{log};
    CommandPlatform platform = fake.bind();
    // Replaces the binding's launch with one that blocks until release, holding the first set-up
    // open while all twenty callers return. It does not log.
    platform.run_elevated = [&](const std::filesystem::path &, std::string_view) {
        ++launches;
        released.wait();
        return std::expected<std::uint32_t, InstallerError>(0U);
    };

    constexpr int calls = 20;
    std::vector<std::shared_ptr<FakeReply>> replies;
    for (int i = 0; i < calls; ++i) {
        replies.push_back(std::make_shared<FakeReply>());
    }
    {
        std::vector<std::thread> callers;
        // Each caller returns once its task is handed to a worker or refused, so joining them does
        // not wait on the blocked set-up.
        for (int i = 0; i < calls; ++i) {
            callers.emplace_back([&, i] {
                // A null window: enable_temperature needs none.
                shell::Invoke call{"enable_temperature", nlohmann::json::object(), nullptr,
                                   replies[i]};
                invoke_handler(app, call, platform);
            });
        }
        for (std::thread &caller : callers) {
            caller.join();
        }
    }
    const auto refused = std::count_if(replies.begin(), replies.end(), [](const auto &reply) {
        return reply->error() == std::optional<std::string>("Setup is already running.");
    });
    // 20 calls less the one that started gives 19 refusals, counted while that one is still
    // blocked.
    EXPECT_EQ(refused, calls - 1);
    // Unblocks the single launch; join_workers then waits for it to answer.
    release.set_value();
    app.join_workers();
    EXPECT_EQ(launches.load(), 1);
    EXPECT_EQ(std::count_if(replies.begin(), replies.end(),
                            [](const auto &reply) {
                                return reply->value() ==
                                       std::optional<std::string>("\"Temperature enabled.\"");
                            }),
              1);
    for (const auto &reply : replies) {
        // No reply is left unanswered or answered twice.
        EXPECT_EQ(reply->answers(), 1);
    }

    // Answered: the gate is open again, also after a set-up whose worker could not start.
    app.threaded_blocking = false;
    // A set-up whose worker cannot start must still reopen the gate, or the next call would be
    // refused as already running.
    app.blocking_fails = true;
    auto unstarted = std::make_shared<FakeReply>();
    shell::Invoke first{"enable_temperature", nlohmann::json::object(), nullptr, unstarted};
    invoke_handler(app, first, platform);
    EXPECT_EQ(unstarted->error(), std::optional<std::string>("the installer could not be started"));
    app.blocking_fails = false;
    auto again = std::make_shared<FakeReply>();
    shell::Invoke second{"enable_temperature", nlohmann::json::object(), nullptr, again};
    invoke_handler(app, second, platform);
    // Only the second call launched; the failed start never reached run_elevated, so the count
    // goes from 1 to 2.
    EXPECT_EQ(launches.load(), 2);
    EXPECT_EQ(again->value(), std::optional<std::string>("\"Temperature enabled.\""));
    // This test has no fixture teardown, so it clears the flag its successful set-ups set.
    helper_reconnect.store(false);
}

TEST_F(Commands, Links) {
    EXPECT_EQ(invoke("open_repository")->value(), "null");
    EXPECT_EQ(log.calls(),
              std::vector<std::string>{"open_link " + std::string(app_settings::repository_link)});
    EXPECT_EQ(invoke("open_contact")->value(), "null");
    EXPECT_EQ(log.calls(),
              std::vector<std::string>{"open_link " + std::string(app_settings::contact_link)});
    EXPECT_TRUE(app_settings::contact_link.starts_with("mailto:"));
    // A failed open is rejected with the platform's own text.
    platform.link_result = std::unexpected("No such file or directory");
    EXPECT_EQ(invoke("open_contact")->error(), "No such file or directory");
}

TEST_F(Commands, OtherNamesAreNotHandled) {
    // Matching is exact: case, a trailing space, an unknown name and an empty name all go
    // unclaimed, and their replies get no answer.
    for (const std::string name : {"Get_status", "get_status ", "quit", ""}) {
        auto reply = invoke(name);
        EXPECT_FALSE(handled) << name;
        EXPECT_EQ(reply->answers(), 0) << name;
    }
    // Shows handled turns true for a real name, so the false results above are not a constant.
    invoke("get_status");
    EXPECT_TRUE(handled);
}

TEST(CommandSpecs, TheSevenCommandsAndTheModeCheck) {
    // The names must come in exactly this order.
    const auto specs = command_specs();
    std::vector<std::string> names;
    for (const auto &spec : specs) {
        names.push_back(spec.name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"get_status", "set_mode", "minimize_window", "hide_window",
                                        "enable_temperature", "open_repository", "open_contact"}));
    // The shell rejects a set_mode without a text mode before the command runs.
    EXPECT_FALSE(shell::check_invoke(specs, "set_mode", nlohmann::json::object()));
    // A non-text mode fails the shell's argument check. A wrongly cased text passes here and is
    // left for the command to refuse.
    EXPECT_FALSE(shell::check_invoke(specs, "set_mode", {{"mode", 3}}));
    EXPECT_TRUE(shell::check_invoke(specs, "set_mode", {{"mode", "Taskbar"}}));
    EXPECT_TRUE(shell::check_invoke(specs, "get_status", nlohmann::json::object()));
}

TEST(TopmostKeeper, RaisesOnlyInTheTaskbarShapeWhileTheUserIsNotBusy) {
    struct Case {
        bool taskbar;
        bool busy;
        bool raised;
    };
    for (const Case c : {Case{true, false, true}, Case{true, true, false},
                         Case{false, false, false}, Case{false, true, false}}) {
        CallLog log;
        FakePlatform platform{log};
        platform.busy = c.busy;
        taskbar_mode.store(c.taskbar);
        // Handle 7: the single logged call, when it happens, is the raise.
        topmost_keeper_round(7, platform.bind());
        EXPECT_EQ(log.calls().size(), c.raised ? 1U : 0U) << c.taskbar << c.busy;
    }
    // No fixture here, so the test clears the flag it set on the last case.
    taskbar_mode.store(false);
}

} // namespace
} // namespace quorvane
