// Helper launch and service query through the Windows shell and service control manager.

#include "helper_launch.hpp"

#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

#include "text/wide_text.hpp"

namespace quorvane {

// Compilation stops if the structure's size differs from the x64 layout the code is built for.
static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "SHELLEXECUTEINFOW is 112 bytes on x64");

// The Windows helper name carries the .exe extension.
const std::string_view helper_file_name = "quorvane-service.exe";

void ServiceHandleTraits::close(void *handle) noexcept {
    CloseServiceHandle(static_cast<SC_HANDLE>(handle));
}

std::expected<std::filesystem::path, SetupError> helper_path() {
    // The buffer starts at MAX_PATH and doubles each time the call fills it completely.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::unexpected(SetupError::HelperNotFound);
        }
        // A length equal to the buffer size means the path was cut off. Only a shorter length
        // holds the whole path.
        if (length < buffer.size()) {
            return helper_beside(std::filesystem::path(std::wstring(buffer.data(), length)));
        }
        // The buffer grows through 260, 520, … up to 33280 characters. At that size, which reaches
        // the 32768-character path limit, a path that still does not fit gives up.
        if (buffer.size() >= 32768) {
            return std::unexpected(SetupError::HelperNotFound);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::expected<std::uint32_t, InstallerError> run_elevated(const std::filesystem::path &program,
                                                          std::string_view parameters) {
    const std::wstring file = program.wstring();
    // The "runas" verb asks the shell to start the program elevated, which brings up the elevation
    // prompt.
    const std::wstring verb = L"runas";
    const std::wstring params = widen_utf8(parameters);
    // The wide strings are locals, so the pointers stored in info remain valid for the whole call.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // With this flag the shell returns the new process's handle in hProcess, so the code can wait
    // for the process and read its exit code.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = verb.c_str();
    info.lpFile = file.c_str();
    info.lpParameters = params.c_str();
    info.lpDirectory = nullptr;
    info.nShow = SW_HIDE;
    // A refused elevation prompt and every other failure read the same.
    if (!ShellExecuteExW(&info)) {
        return std::unexpected(InstallerError::Declined);
    }
    // Without a new process handle there is nothing to wait on, so this counts as the program not
    // starting.
    if (info.hProcess == nullptr) {
        return std::unexpected(InstallerError::NotStarted);
    }
    // The wait has no time limit, so a program that never exits blocks this call for good.
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    // The process handle is closed here by hand because it is not wrapped in an owning handle
    // type.
    CloseHandle(info.hProcess);
    return static_cast<std::uint32_t>(code);
}

// On failure, the thread's last error is returned as the code that callers receive.
std::expected<ServiceHandle, std::uint32_t> open_service_manager(std::uint32_t access) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, access);
    if (manager == nullptr) {
        return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    }
    return ServiceHandle(manager);
}

std::expected<ServiceHandle, std::uint32_t> open_helper_service(const ServiceHandle &manager,
                                                                std::uint32_t access) {
    const std::wstring name = widen_utf8(helper_service_name);
    // The service name is widened from UTF-8 because OpenServiceW takes UTF-16.
    SC_HANDLE service = OpenServiceW(static_cast<SC_HANDLE>(manager.get()), name.c_str(), access);
    if (service == nullptr) {
        return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    }
    return ServiceHandle(service);
}

// Only connect and query-status rights are requested, so an unelevated caller can still ask. Every
// failure along the way reads as not running.
bool helper_running() {
    auto manager = open_service_manager(SC_MANAGER_CONNECT);
    if (!manager) {
        return false;
    }
    auto service = open_helper_service(*manager, SERVICE_QUERY_STATUS);
    if (!service) {
        return false;
    }
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(static_cast<SC_HANDLE>(service->get()), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<LPBYTE>(&status), sizeof status, &needed)) {
        return false;
    }
    // A state outside the range from SERVICE_STOPPED to SERVICE_PAUSED is unknown and reads as not
    // running. Within the range, only SERVICE_RUNNING counts.
    if (status.dwCurrentState < SERVICE_STOPPED || status.dwCurrentState > SERVICE_PAUSED) {
        return false;
    }
    return status.dwCurrentState == SERVICE_RUNNING;
}

} // namespace quorvane
