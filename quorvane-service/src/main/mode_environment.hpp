#pragma once
// The environment that the helper's modes run with. On Linux every mode runs as root on someone's
// behalf, and sudo -E, an env_keep entry or a root shell hands it the caller's environment, which
// would decide where systemctl looks for units, what it links, and so on. So each mode starts
// from a fixed environment of its own and gives exactly that to every program it starts; service
// mode started by systemd keeps what the unit gives it. On Windows the service manager gives
// the service its own environment and the other modes take nothing from theirs.

#include <array>

#include "helper_main.hpp"

namespace quorvane {

// The fixed environment, as NAME=value entries.
inline constexpr std::array<const char *, 2> fixed_environment = {
    "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"};

// Sets up the environment of the mode, before the mode does anything else.
void enter_mode_environment(HelperMode mode);

} // namespace quorvane
