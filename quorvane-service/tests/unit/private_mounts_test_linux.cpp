// The tests' own mount namespace where the machine allows one, also in a chroot (where "/" is a
// folder, not a mount), and never a mount that reaches another namespace.

#include "support/private_mounts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

// Whether a mount of this namespace stands at the path.
bool mount_point(const std::filesystem::path &path) {
    std::istringstream lines(testing::read_text("/proc/self/mountinfo"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, at;
        fields >> id >> parent >> device >> root >> at;
        if (at == path.string()) {
            return true;
        }
    }
    return false;
}

dev_t device_of(const std::filesystem::path &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

// In a chroot at `root` (with /proc), enters the private namespace and mounts a tmpfs on /opt:
// what enter_private_mount_namespace answered, in the report file inside the root.
int enter_in_chroot(const std::filesystem::path &root) {
    const pid_t child = fork();
    if (child == 0) {
        if (chroot(root.c_str()) != 0 || chdir("/") != 0) {
            _exit(3);
        }
        const auto entered = testing::enter_private_mount_namespace();
        std::ofstream out("/report");
        out << "entered=" << entered.has_value() << "\n";
        if (entered) {
            out << "mounted=" << (mount("inside", "/opt", "tmpfs", 0, nullptr) == 0) << "\n";
        }
        out.close();
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void make_chroot(const std::filesystem::path &root) {
    for (const char *folder : {"proc", "opt"}) {
        std::filesystem::create_directories(root / folder);
    }
}

TEST(PrivateMounts, AChrootOnAMountOfItsOwnGetsPrivateMountsThatStayInside) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    testing::ScratchFolder scratch("chroot-mounts");
    const auto root = scratch.path() / "root";
    make_chroot(root);
    const int code = testing::in_private_mounts([&] {
        if (mount("proc", (root / "proc").c_str(), "proc", 0, nullptr) != 0) {
            return testing::cannot_isolate;
        }
        const int entered = enter_in_chroot(root);
        // The chroot's mount on /opt never reached this namespace.
        return entered == 0 && device_of(root / "opt") == device_of(root) ? 0 : 1;
    });
    if (code == testing::cannot_isolate) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    EXPECT_EQ(code, 0);
    const auto report = testing::read_report(root / "report");
    EXPECT_EQ(report.at("entered"), "1");
    EXPECT_EQ(report.at("mounted"), "1");
}

// A chroot whose root lies on a mount shared with another namespace: any mount made there would
// reach that namespace too, so none is made, and the trial bind is taken back.
TEST(PrivateMounts, AChrootOnASharedMountIsRefusedAndLeavesNothingBehind) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    testing::ScratchFolder scratch("chroot-shared");
    const auto shared = scratch.path() / "shared";
    const auto root = shared / "root";
    std::filesystem::create_directories(shared);
    const int code = testing::in_private_mounts([&] {
        if (mount("shared", shared.c_str(), "tmpfs", 0, nullptr) != 0 ||
            mount(nullptr, shared.c_str(), nullptr, MS_SHARED, nullptr) != 0) {
            return testing::cannot_isolate;
        }
        make_chroot(root);
        if (mount("proc", (root / "proc").c_str(), "proc", 0, nullptr) != 0) {
            return testing::cannot_isolate;
        }
        const int entered = enter_in_chroot(root);
        const auto report = testing::read_report(root / "report");
        // The root folder is no mount point here, and /proc below it is still the one mounted.
        const bool left_nothing =
            !mount_point(root) && std::filesystem::exists(root / "proc" / "self");
        return entered == 0 && report.at("entered") == "0" && left_nothing ? 0 : 1;
    });
    if (code == testing::cannot_isolate) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    EXPECT_EQ(code, 0);
}

} // namespace
} // namespace quorvane
