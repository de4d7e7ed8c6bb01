#pragma once
// The helper's set-up and tear-down: the driver step, then the helper copied under Program Files
// and registered and started as the service "QuorvaneHelper"; tear-down undoes the registration.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "helper/helper_launch.hpp"
#include "setup/driver_installer.hpp"
#include "setup/service_control.hpp"

namespace quorvane {

// The exit code of "--setup", which the application words for the user.
enum class SetupExit : std::uint32_t {
    Success = 0,
    SetupDeclined = 2,
    DriverNotInstalled = 3,
    ServiceNotRegistered = 4,
};

// What registration and tear-down use of the system, replaceable for tests.
struct SetupPlatform {
    std::function<std::unique_ptr<ServiceManager>(std::uint32_t access)> open_manager;
    std::function<std::expected<std::filesystem::path, SetupError>()> helper_path;
    std::function<std::filesystem::path()> installed_helper_path;
    // Whether the installed copy's folder may be used; checked before anything is changed.
    std::function<bool(const std::filesystem::path &folder)> folder_trusted;
    // Writes the source as the new installed copy beside the target, making the missing folders;
    // the earlier copy stays as it is.
    std::function<bool(const std::filesystem::path &, const std::filesystem::path &)> copy_file;
    // Puts the new copy that copy_file wrote in place of the target.
    std::function<bool(const std::filesystem::path &)> place_copy;
    // Removes the installed copy and a new copy left beside it, and its folder when that is left
    // empty.
    std::function<void(const std::filesystem::path &)> remove_copy;
    std::function<void(std::chrono::milliseconds)> sleep;
};

SetupPlatform platform_setup();

// An argument as Windows command-line rules need it: unchanged unless it holds a blank, tab, line
// feed, vertical tab or double quote, else enclosed in double quotes with its quotes and the
// backslashes before them escaped.
std::string quote_command_line_argument(std::string_view argument);

// The installed copy: folder "Quorvane" under the programs folder, the helper's file name.
std::filesystem::path installed_helper_path_under(const std::filesystem::path &programs);
std::filesystem::path installed_helper_path();

// Stops (waiting at most 3 s) and deletes an earlier helper service, if there is one.
void remove_helper_service(ServiceManager &manager, const SetupPlatform &platform);

std::expected<void, SetupError> register_helper_service(const SetupPlatform &platform);
std::expected<void, SetupError> register_helper_service();

// The driver step's outcome decides whether the service is registered and what set-up answers.
SetupExit run_setup(const std::function<std::expected<void, InstallerError>()> &install,
                    const std::function<std::expected<void, SetupError>()> &register_service);
SetupExit run_setup();

// Removes the service, the installed copy and its folder when that is left empty (only what
// `remove_helper_copy` can verify); only the service manager's refusal is reported.
std::expected<void, SetupError> teardown(const SetupPlatform &platform);
std::expected<void, SetupError> teardown();

} // namespace quorvane
