// The service manager's stand-in on Linux: systemd, with the helper service as the unit
// "quorvane-helper.service". The installed copy goes under ProgramFiles when it is set, else
// /opt.

#include "installer/service_control.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "installer/helper_launch.hpp"
#include "installer/run_program.hpp"
#include "text/unicode.hpp"

namespace quorvane {
namespace {

constexpr const char *unit_name = "quorvane-helper.service";
constexpr const char *unit_path = "/etc/systemd/system/quorvane-helper.service";
constexpr const char *default_program_files = "/opt";

bool systemctl(const char *verb) {
    const std::optional<int> code = run_program({"systemctl", verb, unit_name});
    return code && *code == 0;
}

// ExecStart= splits on blanks and reads C escapes and % specifiers: the path is given quoted,
// with those escaped. A line break cannot be written into a unit line at all.
std::optional<std::string> exec_start_text(const std::filesystem::path &executable) {
    std::string text = "\"";
    for (const char c : executable.string()) {
        if (c == '\n' || c == '\r') {
            return std::nullopt;
        }
        if (c == '\\' || c == '"') {
            text += '\\';
        }
        if (c == '%') {
            text += '%';
        }
        text += c;
    }
    return text + "\"";
}

class SystemdService final : public ControlledService {
  public:
    // The active state is running; any other answer of a working systemctl is stopped.
    std::optional<std::uint32_t> query_state() override {
        const std::optional<int> code =
            run_program({"systemctl", "is-active", "--quiet", unit_name});
        if (!code) {
            return std::nullopt;
        }
        return *code == 0 ? service_state_running : service_state_stopped;
    }
    bool stop() override { return systemctl("stop"); }
    bool remove() override {
        systemctl("disable");
        std::error_code error;
        const bool removed = std::filesystem::remove(unit_path, error);
        run_program({"systemctl", "daemon-reload"});
        return removed;
    }
    bool start() override { return systemctl("start"); }
};

class SystemdManager final : public ServiceManager {
  public:
    explicit SystemdManager(ServiceHandle handle) : handle_(std::move(handle)) {}

    std::unique_ptr<ControlledService> open_helper(std::uint32_t access) override {
        if (!open_helper_service(handle_, access)) {
            return nullptr;
        }
        return std::make_unique<SystemdService>();
    }

    std::unique_ptr<ControlledService>
    create_helper(const HelperServiceDefinition &definition) override {
        const std::optional<std::string> exec_start = exec_start_text(definition.executable);
        std::error_code error;
        if (!exec_start || std::filesystem::exists(unit_path, error)) {
            return nullptr;
        }
        {
            std::ofstream unit(unit_path, std::ios::trunc);
            // RuntimeDirectory gives the helper /run/quorvane for the pid file it reports with.
            unit << "[Unit]\nDescription=" << helper_display_name
                 << "\n\n[Service]\nType=simple\nExecStart=" << *exec_start
                 << "\nRuntimeDirectory=quorvane\n\n[Install]\nWantedBy=multi-user.target\n";
            unit.close();
            if (!unit) {
                std::filesystem::remove(unit_path, error);
                return nullptr;
            }
        }
        const bool loaded = run_program({"systemctl", "daemon-reload"}) == 0;
        if (!loaded || !systemctl("enable")) {
            std::filesystem::remove(unit_path, error);
            return nullptr;
        }
        return std::make_unique<SystemdService>();
    }

  private:
    ServiceHandle handle_;
};

} // namespace

std::unique_ptr<ServiceManager> open_platform_service_manager(std::uint32_t access) {
    auto manager = open_service_manager(access);
    if (!manager) {
        return nullptr;
    }
    return std::make_unique<SystemdManager>(std::move(*manager));
}

bool copy_helper_file(const std::filesystem::path &source, const std::filesystem::path &target) {
    std::error_code error;
    return std::filesystem::copy_file(source, target,
                                      std::filesystem::copy_options::overwrite_existing, error);
}

std::filesystem::path program_files_folder() {
    const char *value = std::getenv("ProgramFiles");
    if (value != nullptr && *value != '\0' && decode_utf8_lossy(value) == value) {
        return std::filesystem::path(value);
    }
    return std::filesystem::path(default_program_files);
}

} // namespace quorvane
