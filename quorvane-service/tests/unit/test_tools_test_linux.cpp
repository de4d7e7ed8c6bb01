// The test tools are found beside the test program also where /proc/self/exe names the program by
// its path from outside this process's root, as in a chroot once a test has moved the process onto
// a bind of that root, whatever path the program was started by.

#include "support/test_tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/mount.h>
#include <unistd.h>

#include "support/private_mounts.hpp"
#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

constexpr int outside_failed = 3;

TEST(TestTools, AreFoundInAChrootThatNamesTheProgramFromOutside) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    testing::ScratchFolder scratch("chroot-tools");
    const auto root = scratch.path() / "root";
    // The program's folder stands at another path in the root than the one /proc/self/exe gives.
    const auto inside = root / "tests";
    std::filesystem::create_directories(root / "proc");
    std::filesystem::create_directories(inside);
    const auto program_folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const int code = testing::in_private_mounts([&] {
        if (mount(program_folder.c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount("proc", (root / "proc").c_str(), "proc", 0, nullptr) != 0) {
            return testing::cannot_isolate;
        }
        if (chroot(root.c_str()) != 0 || chdir("/") != 0) {
            return outside_failed;
        }
        const std::string tool = testing::test_tool_path("quorvane_record_peer");
        return tool == "/tests/quorvane_record_peer" && std::filesystem::exists(tool) ? 0 : 1;
    });
    if (code == testing::cannot_isolate) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    EXPECT_EQ(code, 0) << "1: the tool's path leads nowhere in the root, 3: no chroot";
}

} // namespace
} // namespace quorvane
