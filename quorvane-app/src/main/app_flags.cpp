/*
 * Storage for the two flags the threads share, both false at start.
 */
#include "app_flags.hpp"

namespace quorvane {

std::atomic<bool> taskbar_mode{false};
std::atomic<bool> helper_reconnect{false};

} // namespace quorvane
