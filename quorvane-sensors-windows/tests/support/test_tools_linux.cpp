#include "support/test_tools.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char **environ;

namespace quorvane::testing {

namespace {

// The tools sit beside the test program, whose folder is read once as the program starts: a test
// that moves this process onto a bind of its own root (a chroot has no mount at "/" to make
// private) leaves /proc/self/exe naming a path outside that root, and the path the program was
// started by may be relative to a folder the test has left.
std::filesystem::path started_folder() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

const std::filesystem::path program_folder = started_folder();

} // namespace

std::string test_tool_path(const std::string &name) { return (program_folder / name).string(); }

int run_test_tool(const std::string &name, const std::vector<std::string> &args) {
    const std::string path = test_tool_path(name);
    std::vector<std::string> owned{path};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string unique_test_name(const std::string &stem) {
    return stem + "-" + std::to_string(getpid());
}

} // namespace quorvane::testing

namespace quorvane::testing {
std::uint32_t own_process_id() { return static_cast<std::uint32_t>(getpid()); }
} // namespace quorvane::testing
