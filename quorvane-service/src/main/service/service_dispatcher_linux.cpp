#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "helper/helper_pid_file.hpp"
#include "root_folder.hpp"
#include "service/service_dispatcher.hpp"
#include "service/service_loop.hpp"

// The stand-in for the service manager is systemd: it starts the unit with INVOCATION_ID set,
// SIGTERM and SIGINT are the stop control, and the pid file is the status report that the
// application's service query reads.

namespace quorvane {
namespace {

// What a console start gives on Windows: the process is not a service.
constexpr std::uint32_t failed_service_controller_connect = 1063;
constexpr mode_t pid_file_mode = 0644;

// The handler's own reference to the flag, reached from the signal handler; kept until the
// process ends, as the system keeps a registered handler.
StopFlag *handler_flag = nullptr;

// What the last "stopped" report asked the process to end with, kept as the service manager keeps
// a service's last status.
std::uint32_t stopped_exit_code = 0;

void on_stop_signal(int /*signal*/) {
    service_control_handler(service_control_stop, 0, nullptr, handler_flag);
}

// The unit's RuntimeDirectory= makes /run/quorvane; it is made here only when it is missing, and
// used only when it and every folder above it are root's alone. No variable names it: whoever
// started the process could have set one.
UniqueDescriptor open_runtime_folder() {
    std::optional<UniqueDescriptor> opened = open_root_only_path(helper_pid_folder, true);
    return opened ? std::move(*opened) : UniqueDescriptor();
}

bool write_pid_file() {
    const UniqueDescriptor folder = open_runtime_folder();
    const std::string text = std::to_string(getpid()) + "\n";
    return folder &&
           replace_in_folder(folder.get(), std::string(helper_pid_file_name) + ".new",
                             helper_pid_file_name, pid_file_mode, std::as_bytes(std::span(text)));
}

bool remove_pid_file() {
    const UniqueDescriptor folder = open_runtime_folder();
    return folder && (unlinkat(folder.get(), helper_pid_file_name, 0) == 0 || errno == ENOENT);
}

} // namespace

std::optional<ServiceStatusHandle> register_control_handler(const StopFlag &flag) {
    if (handler_flag == nullptr) {
        handler_flag = new StopFlag(flag);
    } else {
        *handler_flag = flag;
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0) {
        return std::nullopt;
    }
    return ServiceStatusHandle{handler_flag};
}

bool report_service_status(ServiceStatusHandle /*handle*/, const ServiceStatus &status) {
    if (status.current_state == service_running) {
        return write_pid_file();
    }
    stopped_exit_code = process_exit_code(status);
    return remove_pid_file();
}

std::expected<std::uint32_t, std::uint32_t> start_service_dispatcher() {
    const char *invocation = std::getenv("INVOCATION_ID");
    if (invocation == nullptr || *invocation == '\0') {
        return std::unexpected(failed_service_controller_connect);
    }
    service_main(0, nullptr);
    return stopped_exit_code;
}

} // namespace quorvane
