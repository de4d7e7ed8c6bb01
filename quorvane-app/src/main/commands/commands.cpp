/*
 * Dispatches the page's commands by name and answers each through the call's reply, resolving with
 * JSON text or rejecting with a message. set_mode resizes the window and writes taskbar_mode,
 * which each round of the keep-on-top loop reads. The temperature set-up runs on a blocking
 * worker, holding the platform's gate turn inside a reply that ends it before answering. A zero
 * exit of the set-up raises helper_reconnect for the sampling loop. system_command_platform binds
 * the real platform calls that tests replace with fakes.
 */
#include "commands/commands.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_flags.hpp"
#include "app_settings.hpp"
#include "cadences.hpp"
#include "fatal.hpp"
#include "platform/open_link.hpp"
#include "platform/window_utilities.hpp"
#include "status/shared_status.hpp"
#include "status/status_json.hpp"

namespace quorvane {
namespace {

// Shared by both failures: a worker that could not be started and a task that threw.
constexpr std::string_view installer_task_failed = "the installer could not be started";

// A success resolves with the JSON literal null; a failure rejects with its error text.
void answer(shell::Reply &reply, const std::expected<void, std::string> &result) {
    if (result) {
        reply.resolve("null");
    } else {
        reply.reject(result.error());
    }
}

void get_status(shell::App &app, shell::Reply &reply) {
    // The pointer form of any_cast gives null when the state holds another type, so a missing or
    // empty status falls back to status_default and the page always gets a status.
    const auto *status = std::any_cast<std::shared_ptr<SharedStatus>>(&app.state());
    const Status copy = status != nullptr && *status ? read_status(**status) : status_default();
    reply.resolve(serialize_status(copy));
}

void set_mode(shell::Invoke &call, const CommandPlatform &platform) {
    // at and get throw if the argument is absent or not a string.
    const std::string mode = call.args.at("mode").get<std::string>();
    // Matches by name only; for example "taskbar" finds the 360 by 48 shape.
    const auto shape = std::ranges::find(window_shapes, mode, &WindowShape::name);
    if (shape == std::end(window_shapes)) {
        call.reply->reject("no such mode: " + mode);
        return;
    }
    // Checked after the mode, so an unknown mode is rejected whether or not there is a window.
    if (!call.window) {
        call.reply->reject("the command has no window");
        return;
    }
    // A failed resize rejects before taskbar_mode is touched, so the flag keeps the old shape's
    // value.
    if (auto resized = call.window->set_size(shape->width, shape->height); !resized) {
        call.reply->reject(resized.error());
        return;
    }
    // Only the taskbar shape raises the flag; the window is put on top once here, and the keeper
    // loop then re-asserts it every topmost period.
    if (shape->name == taskbar_shape.name) {
        taskbar_mode.store(true);
        if (auto handle = call.window->native_handle()) {
            platform.set_topmost(*handle);
        }
    } else {
        taskbar_mode.store(false);
    }
    call.reply->resolve("null");
}

void window_operation(shell::Invoke &call,
                      const std::function<shell::Result(shell::Window &)> &operation) {
    if (!call.window) {
        call.reply->reject("the command has no window");
        return;
    }
    answer(*call.reply, operation(*call.window));
}

void enable_temperature(shell::App &app, const std::shared_ptr<shell::Reply> &reply,
                        const CommandPlatform &platform) {
    // The reply and the platform are captured by value so they outlive this call; the platform
    // copy still shares the same gate.
    auto started = app.spawn_blocking([reply, platform] {
        std::expected<std::string, std::string> outcome;
        try {
            outcome = enable_temperature_task(platform);
        } catch (...) {
            // A failed task answers like an installer that never started, whatever it threw:
            // an escaping value would leave the page waiting and end the program on this worker.
            reply->reject(std::string(installer_task_failed));
            return;
        }
        // The success text goes out as a quoted JSON string, such as "Temperature enabled.".
        if (outcome) {
            reply->resolve(nlohmann::json(*outcome).dump());
        } else {
            reply->reject(outcome.error());
        }
    });
    // When no worker starts, the task never runs, so the reply is answered here; that also ends
    // the turn it holds.
    if (!started) {
        reply->reject(std::string(installer_task_failed));
    }
}

// A call while another set-up runs is answered at once; otherwise the set-up runs with the turn.
void enable_temperature_once(shell::App &app, const std::shared_ptr<shell::Reply> &reply,
                             const CommandPlatform &platform) {
    std::optional<SetupTurn> turn = platform.setup_gate.try_enter();
    if (!turn) {
        reply->reject(std::string(setup_already_running_answer));
        return;
    }
    // The turn moves into the reply, so the gate stays closed until the reply answers or is
    // destroyed.
    enable_temperature(app, reply_ending_turn(reply, std::move(*turn)), platform);
}

std::string_view setup_exit_answer(std::uint32_t code) {
    // Unlisted codes, such as 1, give the general text.
    switch (code) {
    case 0: return "Temperature enabled.";
    case 2: return "Setup was declined.";
    case 3: return "The hardware driver could not be installed.";
    case 4: return "The background helper could not be registered.";
    default: return "Setup did not complete.";
    }
}

} // namespace

CommandPlatform system_command_platform() {
    return CommandPlatform{
        .helper_path = [] { return helper_path(); },
        .run_elevated =
            [](const std::filesystem::path &program, std::string_view parameters) {
                return run_elevated(program, parameters);
            },
        .open_link = [](std::string_view link) { return open_link(link); },
        .set_topmost = [](shell::NativeHandle window) { set_topmost(window); },
        .user_is_busy = [] { return user_is_busy(); },
    };
}

std::vector<shell::CommandSpec> command_specs() {
    return {
        {"get_status", {}},   {"set_mode", {"mode"}},     {"minimize_window", {}},
        {"hide_window", {}},  {"enable_temperature", {}}, {"open_repository", {}},
        {"open_contact", {}},
    };
}

shell::Result put_window_away(shell::Window &window, bool tray_shown) {
    return tray_shown ? window.hide() : window.minimize();
}

// Unknown names are left unanswered and reported with false.
bool invoke_handler(shell::App &app, shell::Invoke &call, const CommandPlatform &platform) {
    const std::string &name = call.command;
    if (name == "get_status") {
        get_status(app, *call.reply);
    } else if (name == "set_mode") {
        set_mode(call, platform);
    } else if (name == "minimize_window") {
        window_operation(call, [](shell::Window &window) { return window.minimize(); });
    } else if (name == "hide_window") {
        window_operation(call, [&app](shell::Window &window) {
            return put_window_away(window, app.tray_shown());
        });
    } else if (name == "enable_temperature") {
        enable_temperature_once(app, call.reply, platform);
    } else if (name == "open_repository") {
        answer(*call.reply, platform.open_link(app_settings::repository_link));
    } else if (name == "open_contact") {
        answer(*call.reply, platform.open_link(app_settings::contact_link));
    } else {
        return false;
    }
    return true;
}

std::expected<std::string, std::string> enable_temperature_task(const CommandPlatform &platform) {
    const auto helper = platform.helper_path();
    if (!helper) {
        return std::unexpected(std::string(setup_error_message(helper.error())));
    }
    // Its error is a failure to start the installer; an exit code, even a failing one, is a value.
    const auto code = platform.run_elevated(*helper, "--setup");
    if (!code) {
        return std::unexpected(std::string(installer_error_message(code.error())));
    }
    // Only a zero exit raises the flag, before the answer is returned.
    if (*code == 0) {
        helper_reconnect.store(true);
        return std::string(setup_exit_answer(0));
    }
    // A non-zero exit is an error answer even though the installer ran.
    return std::unexpected(std::string(setup_exit_answer(*code)));
}

void topmost_keeper_round(shell::NativeHandle window, const CommandPlatform &platform) {
    // Both conditions are checked on every round, so leaving the taskbar shape stops the
    // re-asserting from the next round on.
    if (taskbar_mode.load() && !platform.user_is_busy()) {
        platform.set_topmost(window);
    }
}

void topmost_keeper_loop(shell::NativeHandle window, const CommandPlatform &platform,
                         const StopSignal &stop) {
    while (!stop.stopped()) {
        topmost_keeper_round(window, platform);
        // A false from the wait ends the loop at once, without another round.
        if (!stop.wait_for(cadences::topmost_period)) {
            return;
        }
    }
}

} // namespace quorvane
