/*
 * Registers window classes for this program's module, treating an already registered class as
 * success.
 */
#include "window_class_win32.hpp"

namespace quorvane::shell {

bool register_window_class(WNDCLASSEXW window_class) {
    window_class.cbSize = sizeof window_class;
    window_class.hInstance = GetModuleHandleW(nullptr);
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace quorvane::shell
