// The service manager's stand-in on Linux: systemd, with the helper service as the unit
// "quorvane-helper.service". The unit file's mode is set explicitly, whatever the umask.

#include "setup/service_control.hpp"

#include <span>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helper/helper_launch.hpp"
#include "helper/helper_unit.hpp"
#include "setup/installer_file.hpp"
#include "setup/run_program.hpp"

namespace quorvane {
namespace {

constexpr mode_t unit_mode = 0644;

bool systemctl(const char *verb) {
    const std::optional<int> code = run_program({systemctl_program, verb, helper_unit_name});
    return code && *code == 0;
}

bool daemon_reload() { return run_program({systemctl_program, "daemon-reload"}) == 0; }

// A new unit file (never one planted or linked at its name) with its mode set after the umask.
bool write_unit_file(const std::string &text) {
    const int fd =
        open(helper_unit_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, unit_mode);
    if (fd < 0) {
        return false;
    }
    const bool written =
        fchmod(fd, unit_mode) == 0 && write_all(fd, std::as_bytes(std::span(text)));
    return close(fd) == 0 && written;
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
            run_program({systemctl_program, "is-active", "--quiet", helper_unit_name});
        if (!code) {
            return std::nullopt;
        }
        return *code == 0 ? service_state_running : service_state_stopped;
    }
    bool stop() override { return systemctl("stop"); }
    bool remove() override {
        systemctl("disable");
        std::error_code error;
        const bool removed = std::filesystem::remove(helper_unit_path, error);
        daemon_reload();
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
        if (!exec_start || std::filesystem::exists(helper_unit_path, error)) {
            return nullptr;
        }
        // RuntimeDirectory gives the helper /run/quorvane for the pid file it reports with.
        const std::string unit = "[Unit]\nDescription=" + std::string(helper_display_name) +
                                 "\n\n[Service]\nType=simple\nExecStart=" + *exec_start +
                                 "\nRuntimeDirectory=quorvane\n\n[Install]\n"
                                 "WantedBy=multi-user.target\n";
        if (!write_unit_file(unit)) {
            std::filesystem::remove(helper_unit_path, error);
            return nullptr;
        }
        if (!daemon_reload() || !systemctl("enable")) {
            std::filesystem::remove(helper_unit_path, error);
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

} // namespace quorvane
