#include "platform/window_utilities.hpp"

#include <windows.h>

#include <shellapi.h>

namespace quorvane {

void set_topmost(shell::NativeHandle window) {
    if (window == 0) {
        return;
    }
    // SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE: returns without waiting for
    // the window's thread; position and size are ignored.
    constexpr UINT flags = 0x4013;
    SetWindowPos(reinterpret_cast<HWND>(window), HWND_TOPMOST, 0, 0, 0, 0, flags);
}

bool user_is_busy() {
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(SHQueryUserNotificationState(&state))) {
        return false;
    }
    return notification_state_busy(static_cast<std::int64_t>(state));
}

} // namespace quorvane
