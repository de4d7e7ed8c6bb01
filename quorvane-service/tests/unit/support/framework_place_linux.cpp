// The helper looks for the driver framework under /opt only, and keeps its pid file under
// /run/quorvane only. So that the tests can put the fake there and watch the pid file without
// touching the system, this test process moves into a mount namespace of its own before main,
// while it still has one thread, and binds fresh root-owned folders over /opt and /run; the
// programs it starts (the helper under test) see the same. Without root, or where no such
// namespace can be made, there is no such place, and the tests that need it are skipped.

#include "support/test_environment.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/private_mounts.hpp"

namespace quorvane::testing {
namespace {

constexpr mode_t stand_in_mode = 0755;
constexpr const char *stand_in_targets[] = {"/opt", "/run"};

class SystemStandIns {
  public:
    SystemStandIns() {
        if (geteuid() != 0) {
            absence_ = "needs root";
            return;
        }
        if (const auto entered = enter_private_mount_namespace(); !entered) {
            absence_ = "no private mount namespace here (" + entered.error() + ")";
            return;
        }
        for (const char *target : stand_in_targets) {
            std::string pattern = "/tmp/quorvane-stand-in-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) {
                absence_ = std::string("no folder to stand in for ") + target;
                return;
            }
            folders_.emplace_back(pattern.data());
            if (chmod(pattern.c_str(), stand_in_mode) != 0 ||
                mount(pattern.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
                absence_ =
                    std::string("binding a stand-in over ") + target + ": " + std::strerror(errno);
                return;
            }
        }
    }
    SystemStandIns(const SystemStandIns &) = delete;
    SystemStandIns &operator=(const SystemStandIns &) = delete;
    ~SystemStandIns() {
        for (const std::filesystem::path &folder : folders_) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    const std::optional<std::string> &absence() const { return absence_; }

  private:
    std::vector<std::filesystem::path> folders_;
    std::optional<std::string> absence_;
};

const SystemStandIns stand_ins;

} // namespace

bool framework_place_ready() { return !stand_ins.absence(); }

std::optional<std::string> published_record_absence() {
    if (geteuid() != 0) {
        return "the reader accepts only root's record: needs root";
    }
    return std::nullopt;
}

std::string framework_place_absence() {
    return "no private /opt and /run for the fake framework and the pid file: " +
           stand_ins.absence().value_or("");
}

} // namespace quorvane::testing
