#include <windows.h>

#include "service/service_dispatcher.hpp"
#include "service/service_loop.hpp"

namespace quorvane {
namespace {

// The handler's own reference to the flag. The system may call the handler until the process
// ends, so the reference is kept that long.
StopFlag *handler_flag = nullptr;

// What the last "stopped" report asked the process to end with; the dispatcher returns after it.
std::uint32_t stopped_exit_code = 0;

DWORD WINAPI handler_entry(DWORD control, DWORD event_type, LPVOID event_data, LPVOID context) {
    return service_control_handler(control, event_type, event_data, context);
}

VOID WINAPI service_entry(DWORD argument_count, LPWSTR *arguments) {
    service_main(argument_count, arguments);
}

} // namespace

std::optional<ServiceStatusHandle> register_control_handler(const StopFlag &flag) {
    if (handler_flag == nullptr) {
        handler_flag = new StopFlag(flag);
    } else {
        *handler_flag = flag;
    }
    SERVICE_STATUS_HANDLE handle =
        RegisterServiceCtrlHandlerExW(L"QuorvaneHelper", handler_entry, handler_flag);
    if (handle == nullptr) {
        return std::nullopt;
    }
    return ServiceStatusHandle{reinterpret_cast<void *>(handle)};
}

bool report_service_status(ServiceStatusHandle handle, const ServiceStatus &status) {
    if (status.current_state == service_stopped) {
        stopped_exit_code = process_exit_code(status);
    }
    SERVICE_STATUS report{};
    report.dwServiceType = status.service_type;
    report.dwCurrentState = status.current_state;
    report.dwControlsAccepted = status.controls_accepted;
    report.dwWin32ExitCode = status.win32_exit_code;
    report.dwServiceSpecificExitCode = status.service_specific_exit_code;
    report.dwCheckPoint = status.check_point;
    report.dwWaitHint = status.wait_hint;
    return SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(handle.handle), &report) != 0;
}

std::expected<std::uint32_t, std::uint32_t> start_service_dispatcher() {
    wchar_t name[] = L"QuorvaneHelper";
    const SERVICE_TABLE_ENTRYW table[] = {{name, service_entry}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(table) == 0) {
        return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    }
    return stopped_exit_code;
}

} // namespace quorvane
