#include "platform/open_link.hpp"

#include <cstring>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace quorvane {

std::expected<void, std::string> open_link(std::string_view link) {
    std::string program = "xdg-open";
    std::string argument(link);
    char *argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int error = posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
    if (error != 0) {
        return std::unexpected(std::string(std::strerror(error)));
    }
    // The caller does not wait; a reaper does, so no zombie is left behind.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return {};
}

} // namespace quorvane
