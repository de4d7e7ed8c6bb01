/*
 * Starts a program with posix_spawn, with stdin from /dev/null and stdout and stderr sent to files
 * in a temporary folder. It polls until the program exits or 60 seconds pass, then reads both
 * files into a ChildResult. The environment helpers and build_path are thin wrappers over the C
 * library and the path as given.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/child_process.hpp"
#include "support/test_environment.hpp"

// posix_spawn is handed this, so the child inherits the current environment.
extern char **environ;

namespace quorvane::testing {
namespace {

constexpr auto child_time_limit = std::chrono::seconds(60);

// Waits for the child; past the limit it is killed, so that nothing outlives the test.
int wait_for(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + child_time_limit;
    int status = 0;
    // WNOHANG returns 0 while the child is still running; it is polled every 20 ms.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaping after the kill leaves no zombie behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A death by signal gives -1, the same as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

void set_environment(const std::string &name, const std::optional<std::string> &value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

std::optional<std::string> get_environment(const std::string &name) {
    const char *value = std::getenv(name.c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::filesystem::path build_path(const char *path) { return path; }

unsigned long current_process_id() { return static_cast<unsigned long>(getpid()); }

std::optional<ChildResult> run_child(const std::string &program,
                                     const std::vector<std::string> &arguments) {
    const TemporaryFolder folder("child");
    const std::string out = (folder.path() / "out").string();
    const std::string err = (folder.path() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv;
    std::string path = program;
    argv.push_back(path.data());
    // posix_spawn takes non-const char pointers, so argv points into copies that outlive the
    // spawn.
    std::vector<std::string> copies = arguments;
    for (std::string &argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return std::nullopt;
    }
    ChildResult result;
    result.exit_code = wait_for(pid);
    // The files are read only after the wait, once the child has finished writing them.
    result.output = read_file(out);
    result.errors = read_file(err);
    return result;
}

} // namespace quorvane::testing
