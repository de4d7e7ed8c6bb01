#include "helper_main.hpp"

#include <algorithm>
#include <cstdio>

#include "mode_environment.hpp"
#include "probe/power_probe.hpp"
#include "service/service_dispatcher.hpp"
#include "setup/service_setup.hpp"

namespace quorvane {
namespace {

bool has_argument(std::span<const std::optional<std::string>> arguments, const char *option) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [option](const std::optional<std::string> &argument) {
                           return argument && *argument == option;
                       });
}

// A set-up that cannot lift the file size limit could be cut short half-way through the copy:
// it fails as a registration does, before it touches anything.
int run_setup_mode(bool unlimited) {
    return static_cast<int>(unlimited ? run_setup() : SetupExit::ServiceNotRegistered);
}

// Tear-down ends with 0 whatever happened, also without the rights to change anything.
int run_teardown_mode() {
    (void)teardown();
    return 0;
}

int run_service_mode() {
    const auto started = start_service_dispatcher();
    if (!started) {
        std::fprintf(stderr,
                     "Error: the service dispatcher could not be started (system error %u); "
                     "the helper runs as a service only when the service manager starts it\n",
                     static_cast<unsigned>(started.error()));
        return 1;
    }
    return static_cast<int>(*started);
}

} // namespace

HelperMode choose_mode(std::span<const std::optional<std::string>> arguments) {
    if (has_argument(arguments, "--setup")) {
        return HelperMode::Setup;
    }
    if (has_argument(arguments, "--teardown")) {
        return HelperMode::Teardown;
    }
    if (has_argument(arguments, "--probe-power")) {
        return HelperMode::ProbePower;
    }
    return HelperMode::Service;
}

int helper_main() {
    const HelperMode mode = choose_mode(process_arguments());
    const bool unlimited = enter_mode_environment(mode);
    switch (mode) {
    case HelperMode::Setup: return run_setup_mode(unlimited);
    case HelperMode::Teardown: return run_teardown_mode();
    case HelperMode::ProbePower: return power_probe();
    case HelperMode::Service: return run_service_mode();
    }
    return 1;
}

} // namespace quorvane
