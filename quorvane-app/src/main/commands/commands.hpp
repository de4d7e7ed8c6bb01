#pragma once
// The seven commands that the page invokes, the window shapes of set_mode, the keep-on-top
// thread and the temperature set-up.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/setup_gate.hpp"
#include "helper/helper_launch.hpp"
#include "shell.hpp"
#include "worker_threads.hpp"

namespace quorvane {

// What the commands reach outside the window shell: production binds the platform calls, tests
// bind fakes.
struct CommandPlatform {
    std::function<std::expected<std::filesystem::path, SetupError>()> helper_path;
    std::function<std::expected<std::uint32_t, InstallerError>(const std::filesystem::path &,
                                                               std::string_view)>
        run_elevated;
    std::function<std::expected<void, std::string>(std::string_view)> open_link;
    std::function<void(shell::NativeHandle)> set_topmost;
    std::function<bool()> user_is_busy;
    // Shared by every copy of the platform, so that the commands see one set-up at a time.
    SetupGate setup_gate{};
};

// The platform calls of the running program.
CommandPlatform system_command_platform();

struct WindowShape {
    std::string_view name;
    std::uint32_t width;
    std::uint32_t height;
};

// The window opens expanded; set_mode switches among the three.
inline constexpr WindowShape expanded_shape{"expanded", 900, 588};
inline constexpr WindowShape collapsed_shape{"collapsed", 900, 124};
inline constexpr WindowShape taskbar_shape{"taskbar", 360, 48};
inline constexpr WindowShape window_shapes[] = {expanded_shape, collapsed_shape, taskbar_shape};

// The commands with their argument checks, as the shell is told about them.
std::vector<shell::CommandSpec> command_specs();

// Closing the window: hidden into the tray while a host shows its icon, else minimised, since
// hidden with no icon to bring it back it would be gone for good.
shell::Result put_window_away(shell::Window &window, bool tray_shown);

// Runs the page call when it is one of the seven commands and answers it; false otherwise.
bool invoke_handler(shell::App &app, shell::Invoke &call, const CommandPlatform &platform);

// The blocking body of enable_temperature: the success text or the error text.
std::expected<std::string, std::string> enable_temperature_task(const CommandPlatform &platform);

// One round of the keep-on-top thread: re-assert the window's place while the taskbar shape is
// on and the user is not busy.
void topmost_keeper_round(shell::NativeHandle window, const CommandPlatform &platform);

// The keep-on-top thread's body: a round every topmost period until the stop.
void topmost_keeper_loop(shell::NativeHandle window, const CommandPlatform &platform,
                         const StopSignal &stop);

} // namespace quorvane
