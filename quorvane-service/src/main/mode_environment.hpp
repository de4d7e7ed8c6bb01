#pragma once
// The process state that the helper's modes run with. On Linux every mode runs as root on
// someone's behalf, and sudo -E, an env_keep entry or a root shell hands it the caller's
// environment, which would decide where systemctl looks for units, what it links, and so on;
// the caller's ignored signals, signal mask, umask and file size limit reach it too (an ignored
// SIGCHLD makes every wait for systemctl fail, a low `ulimit -f` kills a half-written copy).
// So each mode starts from a fixed environment of its own and gives exactly that to every
// program it starts; service mode keeps only INVOCATION_ID, which says whether systemd started
// it and steers nothing. Every signal has its default disposition, none is blocked, the umask
// is 022 and the file size is unlimited. On Windows the service manager gives the service its
// own environment and the other modes take nothing from theirs.

#include <array>

#include "helper_main.hpp"

namespace quorvane {

// The fixed environment, as NAME=value entries.
inline constexpr std::array<const char *, 2> fixed_environment = {
    "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"};

// Sets up the process state of the mode, before the mode does anything else. False when the file
// size limit could not be lifted (everything else is set all the same).
bool enter_mode_environment(HelperMode mode);

} // namespace quorvane
