#include "mode_environment.hpp"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

namespace quorvane {
namespace {

constexpr mode_t mode_umask = 022;
constexpr const char *invocation_variable = "INVOCATION_ID";

void set_entry(const std::string &entry) {
    const std::size_t equals = entry.find('=');
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
}

void enter_fixed_environment(HelperMode mode) {
    std::optional<std::string> invocation;
    if (const char *value = std::getenv(invocation_variable);
        mode == HelperMode::Service && value != nullptr) {
        invocation = value;
    }
    clearenv();
    for (const char *entry : fixed_environment) {
        set_entry(entry);
    }
    if (invocation) {
        setenv(invocation_variable, invocation->c_str(), 1);
    }
}

// A program starts with every caught signal at its default: only an ignored one outlives exec.
// So every ignored signal goes back to its default, and SIGCHLD always, its flags with it.
void default_signals() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            std::signal(signal_number, SIG_DFL);
        }
    }
    struct sigaction child {};
    child.sa_handler = SIG_DFL;
    sigemptyset(&child.sa_mask);
    sigaction(SIGCHLD, &child, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool unlimited_file_size() {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    return setrlimit(RLIMIT_FSIZE, &unlimited) == 0;
}

} // namespace

bool enter_mode_environment(HelperMode mode) {
    enter_fixed_environment(mode);
    default_signals();
    umask(mode_umask);
    return unlimited_file_size();
}

} // namespace quorvane
