/*
 * Registers the helper as a service and tears it down, running every system step through a
 * SetupPlatform of functions, so that tests can swap in fakes. platform_setup fills that platform
 * with the real operations. Registration follows a fixed order: find the helper, open the manager,
 * check the folder, stage the new copy, remove the earlier service, put the copy in place, create
 * the service, then start it when it is not already running. run_setup first runs the driver step
 * and lets its outcome decide whether registration runs at all. Tear-down reuses
 * remove_helper_service and then removes the installed copy.
 */
#include "setup/service_setup.hpp"

#include <thread>

#include "programs_folders.hpp"
#include "setup/installed_copy.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// 20 polls 150 ms apart give the 3 s most that remove_helper_service waits for a stop.
constexpr int most_stop_polls = 20;
constexpr auto stop_poll_pause = 150ms;
constexpr auto pause_after_deletion = 400ms;
constexpr auto pause_after_start = 600ms;

// Just what removal needs: stopping, polling the state and deleting.
constexpr std::uint32_t removal_rights =
    delete_right | service_stop_right | service_query_status_right;
constexpr std::uint32_t registration_manager_rights =
    manager_connect_right | manager_create_service_right;
// Enough for registration to query and start the new service.
constexpr std::uint32_t new_service_rights =
    service_query_status_right | service_start_right | service_change_config_right;

constexpr std::string_view installed_folder_name = "Quorvane";

// Copies the path's UTF-8 form byte for byte into a std::string, because
// quote_command_line_argument and the binary path work on plain char text.
std::string utf8_text(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

SetupPlatform platform_setup() {
    return SetupPlatform{
        [](std::uint32_t access) { return open_platform_service_manager(access); },
        [] { return helper_path(); },
        [] { return installed_helper_path(); },
        [](const std::filesystem::path &folder) { return installed_folder_trusted(folder); },
        [](const std::filesystem::path &source, const std::filesystem::path &target) {
            return stage_helper_copy(source, target);
        },
        [](const std::filesystem::path &target) { return place_staged_copy(target); },
        [](const std::filesystem::path &target) { remove_helper_copy(target); },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
}

std::string quote_command_line_argument(std::string_view argument) {
    // For example, C:\Quorvane\helper.exe has none of these characters and comes back unchanged.
    if (argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each is doubled and the quote escaped.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    // Before the closing quote as well.
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::filesystem::path installed_helper_path_under(const std::filesystem::path &programs) {
    return programs / installed_folder_name / helper_file_name;
}

std::filesystem::path installed_helper_path() {
    return installed_helper_path_under(program_files_folder());
}

void remove_helper_service(ServiceManager &manager, const SetupPlatform &platform) {
    // A missing service, or one that cannot be opened with these rights, leaves nothing to remove.
    std::unique_ptr<ControlledService> service = manager.open_helper(removal_rights);
    if (!service) {
        return;
    }
    // A state that cannot be queried skips the stop and goes straight to deletion.
    const std::optional<std::uint32_t> state = service->query_state();
    if (state && *state != service_state_stopped) {
        service->stop();
        // Polling ends early once the service reports stopped or its status can no longer be
        // queried.
        for (int poll = 0; poll < most_stop_polls; ++poll) {
            platform.sleep(stop_poll_pause);
            const std::optional<std::uint32_t> now = service->query_state();
            if (!now || *now == service_state_stopped) {
                break;
            }
        }
    }
    // Attempted even when the service did not stop in time.
    service->remove();
    // The handle is closed first, so the deletion can complete while the pause runs; create_helper
    // fails on a service that is still marked for deletion.
    service.reset();
    platform.sleep(pause_after_deletion);
}

std::expected<void, SetupError> register_helper_service(const SetupPlatform &platform) {
    const auto source = platform.helper_path();
    // Whatever error the lookup gave, it is reported as HelperNotFound.
    if (!source) {
        return std::unexpected(SetupError::HelperNotFound);
    }
    const std::filesystem::path target = platform.installed_helper_path();
    // Fails here when the caller lacks the rights to connect and create services, which is
    // reported as AdminRequired.
    std::unique_ptr<ServiceManager> manager = platform.open_manager(registration_manager_rights);
    if (!manager) {
        return std::unexpected(SetupError::AdminRequired);
    }
    // A folder that someone else could change is refused before the old service is touched.
    if (!platform.folder_trusted(target.parent_path())) {
        return std::unexpected(SetupError::HelperNotFound);
    }
    // The new copy is written and checked before the earlier service is touched: a copy that
    // fails half-way (a full disk) leaves the earlier service as it was.
    const bool copied = *source != target;
    if (copied && !platform.copy_file(*source, target)) {
        return std::unexpected(SetupError::HelperNotFound);
    }
    remove_helper_service(*manager, platform);
    // Only now, with the earlier service stopped: Windows keeps a running program's file.
    if (copied && !platform.place_copy(target)) {
        return std::unexpected(SetupError::HelperNotFound);
    }
    const HelperServiceDefinition definition{target, quote_command_line_argument(utf8_text(target)),
                                             new_service_rights};
    // The definition carries the quoted path as the command line, with no arguments.
    std::unique_ptr<ControlledService> service = manager->create_helper(definition);
    if (!service) {
        return std::unexpected(SetupError::NotRegistered);
    }
    // An automatic-start service is not running just because it was created: it is started when it
    // is not reported as running, including when its state cannot be read, and then given time to
    // come up.
    const std::optional<std::uint32_t> state = service->query_state();
    if (!state || *state != service_state_running) {
        if (!service->start()) {
            return std::unexpected(SetupError::ServiceNotStarted);
        }
        platform.sleep(pause_after_start);
    }
    // The service's handle is closed before the manager's.
    service.reset();
    manager.reset();
    return {};
}

std::expected<void, SetupError> register_helper_service() {
    return register_helper_service(platform_setup());
}

SetupExit run_setup(const std::function<std::expected<void, InstallerError>()> &install,
                    const std::function<std::expected<void, SetupError>()> &register_service) {
    // When the driver step succeeds, the switch is skipped and the service is registered.
    const std::expected<void, InstallerError> driver = install();
    if (!driver) {
        // Every InstallerError value has its own case here. Only Declined, plus the errors that
        // leave no usable driver, end set-up before any registration is tried.
        switch (driver.error()) {
        case InstallerError::Declined: return SetupExit::SetupDeclined;
        // An installer that ran but failed, or a driver already there, still leaves a service
        // worth registering: it reads temperatures once the driver works.
        case InstallerError::InstallerFailed:
        case InstallerError::AlreadyInstalled: break;
        case InstallerError::DownloadFailed:
        case InstallerError::WriteFailed:
        case InstallerError::NotAnInstaller:
        case InstallerError::Unsigned:
        case InstallerError::NotStarted: return SetupExit::DriverNotInstalled;
        }
    }
    // Which SetupError made registration fail is dropped; set-up answers only
    // ServiceNotRegistered.
    return register_service() ? SetupExit::Success : SetupExit::ServiceNotRegistered;
}

SetupExit run_setup() {
    return run_setup([] { return install_driver(); }, [] { return register_helper_service(); });
}

std::expected<void, SetupError> teardown(const SetupPlatform &platform) {
    // Connecting is enough here, because open_helper asks for the removal rights on the service
    // itself.
    std::unique_ptr<ServiceManager> manager = platform.open_manager(manager_connect_right);
    if (!manager) {
        return std::unexpected(SetupError::AdminRequired);
    }
    remove_helper_service(*manager, platform);
    // Runs even when there was no service to remove; what remove_copy manages is not reported.
    platform.remove_copy(platform.installed_helper_path());
    manager.reset();
    return {};
}

std::expected<void, SetupError> teardown() { return teardown(platform_setup()); }

} // namespace quorvane
