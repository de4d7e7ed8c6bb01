#pragma once
// The two process-wide flags that the application's threads share; both start false.

#include <atomic>

namespace quorvane {

// True while the window has the taskbar shape: written by set_mode, read by the keep-on-top
// thread. Nothing else is published through it.
extern std::atomic<bool> taskbar_mode;

// Raised after a successful helper set-up; the sampling loop takes it with one exchange and
// opens the helper's shared record anew.
extern std::atomic<bool> helper_reconnect;

} // namespace quorvane
