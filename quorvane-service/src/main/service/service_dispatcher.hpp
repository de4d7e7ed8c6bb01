#pragma once
// The service manager's side of service mode: the dispatcher, the control handler's registration
// and the status reports.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

inline constexpr const char *service_name = "QuorvaneHelper";

// The fields of the system's service status record.
struct ServiceStatus {
    std::uint32_t service_type = 0;
    std::uint32_t current_state = 0;
    std::uint32_t controls_accepted = 0;
    std::uint32_t win32_exit_code = 0;
    std::uint32_t service_specific_exit_code = 0;
    std::uint32_t check_point = 0;
    std::uint32_t wait_hint = 0;
};

inline constexpr std::uint32_t service_win32_own_process = 0x10;
inline constexpr std::uint32_t service_stopped = 1;
inline constexpr std::uint32_t service_running = 4;
inline constexpr std::uint32_t service_accept_stop = 1;

inline constexpr ServiceStatus running_report{service_win32_own_process, service_running,
                                              service_accept_stop};
inline constexpr ServiceStatus stopped_report{service_win32_own_process, service_stopped, 0};

// A stop for a reason of the service's own: the system's "service-specific error" with the
// service's code, which also becomes the process's exit code.
inline constexpr std::uint32_t error_service_specific_error = 1066;
inline constexpr ServiceStatus failed_report(std::uint32_t code) {
    return {service_win32_own_process, service_stopped, 0, error_service_specific_error, code};
}

// The exit code a stopped service leaves the process with: 0 unless it reported a failure.
inline constexpr std::uint32_t process_exit_code(const ServiceStatus &stopped) {
    return stopped.win32_exit_code == error_service_specific_error
               ? stopped.service_specific_exit_code
               : stopped.win32_exit_code;
}

// Set by the control handler, read by the sampling loop; either side may let go last.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The handle that status reports go through; the system owns it, nothing closes it.
struct ServiceStatusHandle {
    void *handle = nullptr;
};

// Registers the control handler with its own reference to the flag.
std::optional<ServiceStatusHandle> register_control_handler(const StopFlag &flag);
bool report_service_status(ServiceStatusHandle handle, const ServiceStatus &status);

// Hands service_main to the service manager and blocks until the service has stopped: the
// process exit code of its last "stopped" report, or the system's error code when the dispatcher
// cannot be started.
std::expected<std::uint32_t, std::uint32_t> start_service_dispatcher();

} // namespace quorvane
