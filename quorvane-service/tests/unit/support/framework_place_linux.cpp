// The helper looks for the driver framework under /opt only. So that the tests can put the fake
// there without touching the system, this test process moves into a mount namespace of its own
// before main, while it still has one thread, and binds a fresh root-owned folder over /opt; the
// programs it starts (the helper under test) see the same. Without root there is no such place.

#include "support/test_environment.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>

namespace quorvane::testing {
namespace {

constexpr const char *stand_in_pattern = "/tmp/quorvane-opt-XXXXXX";
constexpr mode_t stand_in_mode = 0755;

class OptStandIn {
  public:
    OptStandIn() {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return;
        }
        std::string pattern = stand_in_pattern;
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder_ = pattern.data();
        ready_ = chmod(folder_->c_str(), stand_in_mode) == 0 &&
                 mount(folder_->c_str(), "/opt", nullptr, MS_BIND, nullptr) == 0;
    }
    OptStandIn(const OptStandIn &) = delete;
    OptStandIn &operator=(const OptStandIn &) = delete;
    ~OptStandIn() {
        if (folder_) {
            std::error_code ignored;
            std::filesystem::remove_all(*folder_, ignored);
        }
    }

    bool ready() const { return ready_; }

  private:
    std::optional<std::filesystem::path> folder_;
    bool ready_ = false;
};

const OptStandIn stand_in;

} // namespace

bool framework_place_ready() { return stand_in.ready(); }

} // namespace quorvane::testing
