#pragma once
// Putting a window back on top of all others without activating or moving it, and telling whether
// the user is busy with something that must not be covered.

#include <cstdint>

#include "shell.hpp"

namespace quorvane {

// A null handle is ignored; the result of the system call is not examined.
void set_topmost(shell::NativeHandle window);

// True when a full-screen program, a presentation or the like has the user's attention; a failed
// query reads as not busy.
bool user_is_busy();

// Whether a user notification state (QUERY_USER_NOTIFICATION_STATE, 1 to 7) means busy.
bool notification_state_busy(std::int64_t state);

} // namespace quorvane
