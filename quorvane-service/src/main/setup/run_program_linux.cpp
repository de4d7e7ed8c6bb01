/*
 * Starts a system program with posix_spawn and blocks until it ends, then turns its wait status
 * into an exit code. The child gets a copy of the arguments as its argv, /dev/null on its three
 * standard streams, and the fixed environment in place of this process's own. Its signals are
 * reset through spawn attributes, and both the attributes and the file actions are destroyed right
 * after the spawn, whether it succeeded or not.
 */
#include "setup/run_program.hpp"

#include <cerrno>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "mode_environment.hpp"

namespace quorvane {

std::optional<int> run_program(const std::vector<std::string> &arguments) {
    // posix_spawn, unlike posix_spawnp, takes argv[0] as the path itself, so an empty list or a
    // relative program is refused here.
    if (arguments.empty() || arguments.front().empty() || arguments.front().front() != '/') {
        return std::nullopt;
    }
    // argv needs mutable char pointers, so the strings are copied and pointed into; owned must
    // stay alive until posix_spawn returns.
    std::vector<std::string> owned = arguments;
    std::vector<char *> argv;
    for (std::string &argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stream 0 is opened for reading and streams 1 and 2 for writing.
    for (int stream : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                         stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // Exactly the fixed environment, whatever this process's own holds.
    std::vector<char *> environment;
    for (const char *entry : fixed_environment) {
        environment.push_back(const_cast<char *>(entry));
    }
    environment.push_back(nullptr);
    // Every signal at its default and none blocked, whatever this process has set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    // An interrupted wait is retried; any other wait error loses the child's result.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    // A child ended by a signal, rather than by exiting, gives nothing.
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

} // namespace quorvane
