// Helper launch and service query on Linux: pkexec for the elevation, systemd for the service,
// whose running state the helper reports through its pid file.

#include "helper_launch.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helper_pid_file.hpp"
#include "helper_unit.hpp"

// The parent's environment is handed to pkexec unchanged through posix_spawnp.
extern char **environ;

namespace quorvane {

// The Linux helper has no extension, unlike the Windows name.
const std::string_view helper_file_name = "quorvane-service";

namespace {

// These are the numbers the Windows service calls report for refused access and a missing service,
// so both platforms give callers the same codes.
constexpr std::uint32_t error_access_denied = 5;
constexpr std::uint32_t error_service_does_not_exist = 1060;
// pkexec's answers for a dismissed prompt and for a refused authorisation.
constexpr int pkexec_dismissed = 126;
constexpr int pkexec_not_authorised = 127;

// The Linux stand-ins hold no system handle: this address marks a handle as opened.
int opened_marker = 0;

// systemctl is tested at its fixed path, and it counts only when it can be executed.
bool systemctl_present() { return access(systemctl_program, X_OK) == 0; }

} // namespace

// The handles are only the address of opened_marker, so there is nothing to release.
void ServiceHandleTraits::close(void *) noexcept {}

std::expected<std::filesystem::path, SetupError> helper_path() {
    std::error_code error;
    // The /proc/self/exe link names the running executable. If reading the link fails, no helper
    // can be found.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected(SetupError::HelperNotFound);
    }
    return helper_beside(exe);
}

std::expected<std::uint32_t, InstallerError> run_elevated(const std::filesystem::path &program,
                                                          std::string_view parameters) {
    std::string pkexec = "pkexec";
    std::string target = program.string();
    std::string param(parameters);
    // argv points into the three local strings, which live until posix_spawnp has copied them. The
    // trailing nullptr ends the list.
    char *argv[] = {pkexec.data(), target.data(), param.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "pkexec", nullptr, nullptr, argv, environ) != 0) {
        return std::unexpected(InstallerError::Declined);
    }
    int status = 0;
    // A wait cut short by a signal is repeated. Any other wait failure loses the child's result.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected(InstallerError::NotStarted);
        }
    }
    if (WIFSIGNALED(status)) {
        // A child ended by a signal reads as 128 plus its number, in the manner of a shell.
        // SIGKILL (9), for example, gives 137.
        return static_cast<std::uint32_t>(128 + WTERMSIG(status));
    }
    const int code = WEXITSTATUS(status);
    if (code == pkexec_dismissed || code == pkexec_not_authorised) {
        return std::unexpected(InstallerError::Declined);
    }
    return static_cast<std::uint32_t>(code);
}

// The requested access is ignored. Only a usable systemctl and an effective user of root open the
// manager.
std::expected<ServiceHandle, std::uint32_t> open_service_manager(std::uint32_t) {
    if (!systemctl_present() || geteuid() != 0) {
        return std::unexpected(error_access_denied);
    }
    return ServiceHandle(&opened_marker);
}

std::expected<ServiceHandle, std::uint32_t> open_helper_service(const ServiceHandle &manager,
                                                                std::uint32_t) {
    struct stat info {};
    // The helper service exists exactly when its unit file does, and only a manager that was
    // opened can be asked.
    if (!manager || stat(helper_unit_path, &info) != 0) {
        return std::unexpected(error_service_does_not_exist);
    }
    return ServiceHandle(&opened_marker);
}

// The pid file alone does not prove the helper is running. The named process must still exist, and
// its executable must carry the helper's file name.
bool helper_running() {
    std::ifstream in(std::string(helper_pid_folder) + "/" + helper_pid_file_name);
    if (!in) {
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto pid = parse_helper_pid(text);
    if (!pid) {
        return false;
    }
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", error);
    // A stale pid that now belongs to another program fails the name comparison, and so does a
    // process that has exited, whose link cannot be read.
    return !error && exe.filename() == helper_file_name;
}

} // namespace quorvane
