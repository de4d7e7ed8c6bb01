#pragma once
// Window classes of this program whose messages go to a C++ object (Windows).

#include <windows.h>

namespace quorvane::shell {

// Registers the class once per process (a second registration is not an error); fills in the
// size and this program's instance.
bool register_window_class(WNDCLASSEXW window_class);

// The window procedure of a class whose windows are created with an Owner as CreateWindowExW's
// last parameter: every message from WM_NCCREATE on goes to
// owner->handle(window, message, wparam, lparam).
template <class Owner>
LRESULT CALLBACK owner_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *owner = reinterpret_cast<Owner *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (owner == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return owner->handle(window, message, wparam, lparam);
}

} // namespace quorvane::shell
