// The service manager through the Windows service control manager.

#include "setup/service_control.hpp"

#include <windows.h>

#include "helper/helper_launch.hpp"
#include "text/wide_text.hpp"

namespace quorvane {
namespace {

// Recovers the service control manager handle held inside a ServiceHandle for the Win32 calls.
SC_HANDLE handle_of(const ServiceHandle &handle) { return static_cast<SC_HANDLE>(handle.get()); }

class ScmService final : public ControlledService {
  public:
    explicit ScmService(ServiceHandle handle) : handle_(std::move(handle)) {}

    // The status's dwCurrentState is passed on raw; its values are the ones the header's
    // service_state constants use, so 1 is stopped and 4 is running.
    std::optional<std::uint32_t> query_state() override {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(handle_of(handle_), SC_STATUS_PROCESS_INFO,
                                  reinterpret_cast<LPBYTE>(&status), sizeof status, &needed)) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(status.dwCurrentState);
    }
    // Success means the manager accepted the stop request, not that the service has stopped, which
    // is why callers poll query_state afterwards.
    bool stop() override {
        SERVICE_STATUS status{};
        return ControlService(handle_of(handle_), SERVICE_CONTROL_STOP, &status) != 0;
    }
    // DeleteService only marks the service for deletion; it goes once every handle to it is
    // closed.
    bool remove() override { return DeleteService(handle_of(handle_)) != 0; }
    // Starts the service with no arguments.
    bool start() override { return StartServiceW(handle_of(handle_), 0, nullptr) != 0; }

  private:
    ServiceHandle handle_;
};

class ScmManager final : public ServiceManager {
  public:
    explicit ScmManager(ServiceHandle handle) : handle_(std::move(handle)) {}

    // The handle that open_helper_service yields is moved into the ScmService, which owns it from
    // then on.
    std::unique_ptr<ControlledService> open_helper(std::uint32_t access) override {
        auto service = open_helper_service(handle_, access);
        if (!service) {
            return nullptr;
        }
        return std::make_unique<ScmService>(std::move(*service));
    }

    std::unique_ptr<ControlledService>
    create_helper(const HelperServiceDefinition &definition) override {
        const std::wstring name = widen_utf8(helper_service_name);
        const std::wstring display = widen_utf8(helper_display_name);
        // All three strings are kept in UTF-8 on the caller's side and widened only here, for the
        // wide-character API.
        const std::wstring binary = widen_utf8(definition.binary_path);
        // No account and password: the service runs as LocalSystem.
        SC_HANDLE service =
            CreateServiceW(handle_of(handle_), name.c_str(), display.c_str(), definition.access,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                           binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        if (service == nullptr) {
            return nullptr;
        }
        // The new service's handle is opened with definition.access, so later queries and starts
        // are limited to those rights.
        return std::make_unique<ScmService>(ServiceHandle(service));
    }

  private:
    ServiceHandle handle_;
};

} // namespace

// Nothing is returned when the manager cannot be opened with the rights asked for.
std::unique_ptr<ServiceManager> open_platform_service_manager(std::uint32_t access) {
    auto manager = open_service_manager(access);
    if (!manager) {
        return nullptr;
    }
    return std::make_unique<ScmManager>(std::move(*manager));
}

} // namespace quorvane
