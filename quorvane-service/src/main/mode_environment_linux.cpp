#include "mode_environment.hpp"

#include <cstdlib>
#include <string>

namespace quorvane {
namespace {

// systemd sets it for every unit it starts; the unit's environment is systemd's own making.
bool started_by_systemd() {
    const char *invocation = std::getenv("INVOCATION_ID");
    return invocation != nullptr && *invocation != '\0';
}

} // namespace

void enter_mode_environment(HelperMode mode) {
    if (mode == HelperMode::Service && started_by_systemd()) {
        return;
    }
    clearenv();
    for (const char *entry : fixed_environment) {
        const std::string text(entry);
        const std::size_t equals = text.find('=');
        setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
    }
}

} // namespace quorvane
