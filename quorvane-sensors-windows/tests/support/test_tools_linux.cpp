#include "support/test_tools.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

extern char **environ;

namespace quorvane::testing {

namespace {

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The test program's path in this process's root, however it was started. A test that moved this
// process onto a bind of its own root (a chroot has no mount at "/" to make private) leaves
// /proc/self/exe naming the program by its path from outside that root: the program is then the
// longest end of that path that is the same file. Static objects of other files may move the
// root before this file's own would be made, so the path is worked out on each call.
std::filesystem::path own_program() {
    std::error_code error;
    const std::filesystem::path named = std::filesystem::read_symlink("/proc/self/exe", error);
    struct stat self {};
    if (error || stat("/proc/self/exe", &self) != 0) {
        return named;
    }
    const std::vector<std::filesystem::path> parts(std::next(named.begin()), named.end());
    std::filesystem::path found = named;
    for (std::size_t first = 0; first < parts.size(); ++first) {
        std::filesystem::path candidate = "/";
        for (std::size_t k = first; k < parts.size(); ++k) {
            candidate /= parts[k];
        }
        struct stat seen {};
        if (stat(candidate.c_str(), &seen) == 0 && same_file(seen, self)) {
            found = candidate;
            break;
        }
    }
    return found;
}

} // namespace

// The tools sit beside the test program.
std::string test_tool_path(const std::string &name) {
    return (own_program().parent_path() / name).string();
}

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
