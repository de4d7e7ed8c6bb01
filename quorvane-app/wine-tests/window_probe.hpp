#pragma once
// Looks at another process's windows from outside, as a user's tools would: its main window,
// its tray icon (under Wine's X11 driver without a tray host: an icon window inside Wine's own
// stand-alone tray), its message boxes and its popup menus.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::wine_tests {

// Polls probe until it gives a value or the limit has passed.
template <class Probe>
auto wait_until(Probe probe, std::chrono::milliseconds limit) -> decltype(probe()) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto value = probe()) {
            return value;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct WindowFacts {
    std::wstring title;
    LONG width = 0;
    LONG height = 0;
    LONG client_width = 0;
    LONG client_height = 0;
    LONG_PTR style = 0;
    LONG_PTR ex_style = 0;
    bool visible = false;
};

WindowFacts window_facts(HWND window);

// The desktop's DPI as a program that is aware of it sees it; this thread becomes aware of it
// too, so that it reads other programs' windows in physical pixels.
UINT desktop_dpi();
// Logical pixels in physical ones at the desktop's DPI.
LONG physical(LONG logical);
std::wstring class_of(HWND window);

// The process's visible top-level window that is neither a tooltip, a menu nor a message box.
std::optional<HWND> main_window_of(DWORD process);
// The process's hidden window of class, which receives its tray icon's messages.
std::optional<HWND> window_of_class(DWORD process, const std::wstring &window_class);
// The icons in Wine's stand-alone tray. Its desktop process owns every icon window, whichever
// program added the icon, and an icon of a program that was killed stays until the tray next
// looks: a program's icon is told by being new.
std::vector<HWND> tray_icons();
std::optional<HWND> new_tray_icon(const std::vector<HWND> &before);
// The process's open message box and its text.
std::optional<HWND> message_box_of(DWORD process);
std::wstring message_box_text(HWND box);
// The process's open popup menu.
std::optional<HWND> popup_menu_of(DWORD process);

// Whether the thread of the window is in the system's move or size loop.
bool in_move_or_size(HWND window);

// A right click on the tray icon, as the icon's window passes it to its owner.
void right_click(HWND tray_icon);
// Picks the item at position index (0 is the first) of the open popup menu with the keyboard.
void choose_menu_item(HWND menu, int index);

} // namespace quorvane::wine_tests
