/*
 * Finds and drives another process's windows from outside by listing top-level windows and
 * filtering them by owning process, class name and visibility. first_window returns the first
 * match in EnumWindows order, from a list taken before any test runs. Tray icons are read as
 * children of any top-level window and are not filtered by process. Clicks and keys are posted as
 * messages to the target's queue, so each call returns without waiting for the target to act.
 */
#include "window_probe.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace quorvane::wine_tests {
namespace {

// The class of each icon window in Wine's stand-alone tray.
constexpr std::wstring_view tray_icon_class = L"__winex11_tray_icon";
// The system class of dialogs, message boxes among them.
constexpr std::wstring_view message_box_class = L"#32770";
// The system class of popup menus.
constexpr std::wstring_view popup_menu_class = L"#32768";

DWORD owner_process(HWND window) {
    // Starting at 0 means a failed call yields 0.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

std::vector<HWND> top_level_windows() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM list) {
            // The captureless lambda converts to the callback type, and the vector arrives through
            // LPARAM; TRUE continues the enumeration.
            reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::vector<HWND> children_of(HWND parent) {
    std::vector<HWND> found;
    // Collects children at every depth, not only direct ones.
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM list) {
            reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Works on a snapshot, so a window closed since the snapshot may still be tested.
std::optional<HWND> first_window(DWORD process, const std::function<bool(HWND)> &wanted) {
    for (HWND window : top_level_windows()) {
        if (owner_process(window) == process && wanted(window)) {
            return window;
        }
    }
    return std::nullopt;
}

bool is_helper_window(HWND window) {
    const std::wstring name = class_of(window);
    // The "__wine" prefix covers Wine's own helper classes, the tray icon class among them.
    return name.starts_with(L"__wine") || name == L"tooltips_class32" || name == L"IME" ||
           name == popup_menu_class || name == message_box_class;
}

} // namespace

std::wstring class_of(HWND window) {
    wchar_t name[256] = {};
    // Names are cut at 255 characters; a failed call leaves the name empty.
    GetClassNameW(window, name, 256);
    return name;
}

WindowFacts window_facts(HWND window) {
    WindowFacts facts;
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    facts.title = title;
    RECT frame{};
    GetWindowRect(window, &frame);
    // The frame includes borders and caption, while the client rectangle starts at 0,0.
    facts.width = frame.right - frame.left;
    facts.height = frame.bottom - frame.top;
    RECT client{};
    GetClientRect(window, &client);
    facts.client_width = client.right - client.left;
    facts.client_height = client.bottom - client.top;
    facts.style = GetWindowLongPtrW(window, GWL_STYLE);
    facts.ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    facts.visible = IsWindowVisible(window) != FALSE;
    return facts;
}

UINT desktop_dpi() {
    // The thread stays per-monitor aware after this returns, so later rectangles it reads are in
    // physical pixels.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    return GetDpiForSystem();
}

LONG physical(LONG logical) {
    constexpr int logical_dpi = 96;
    // For example, at 144 DPI, 100 logical pixels give 150; MulDiv rounds.
    return MulDiv(logical, static_cast<int>(desktop_dpi()), logical_dpi);
}

std::optional<HWND> main_window_of(DWORD process) {
    return first_window(process, [](HWND window) {
        // Owned windows, child windows and windows of zero width are left out, so a dialog of the
        // program is not taken for the main window.
        return IsWindowVisible(window) && !is_helper_window(window) &&
               GetWindow(window, GW_OWNER) == nullptr &&
               (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) == 0 &&
               window_facts(window).width > 0;
    });
}

std::optional<HWND> window_of_class(DWORD process, const std::wstring &window_class) {
    return first_window(process,
                        [&window_class](HWND window) { return class_of(window) == window_class; });
}

std::vector<HWND> tray_icons() {
    std::vector<HWND> icons;
    for (HWND tray : top_level_windows()) {
        for (HWND icon : children_of(tray)) {
            // Hidden icon windows are skipped.
            if (class_of(icon) == tray_icon_class && IsWindowVisible(icon)) {
                icons.push_back(icon);
            }
        }
    }
    return icons;
}

std::optional<HWND> new_tray_icon(const std::vector<HWND> &before) {
    for (HWND icon : tray_icons()) {
        // For example, with before taken just before the program started, the first icon absent
        // from it is taken as the program's.
        if (std::ranges::find(before, icon) == before.end()) {
            return icon;
        }
    }
    return std::nullopt;
}

std::optional<HWND> message_box_of(DWORD process) {
    return first_window(process, [](HWND window) {
        return class_of(window) == message_box_class && IsWindowVisible(window);
    });
}

std::wstring message_box_text(HWND box) {
    std::wstring text;
    for (HWND child : children_of(box)) {
        // Only Static children hold the message; button labels are left out, and lines are joined
        // with no separator.
        if (class_of(child) != L"Static") {
            continue;
        }
        wchar_t line[1024] = {};
        GetWindowTextW(child, line, 1024);
        text += line;
    }
    return text;
}

std::optional<HWND> popup_menu_of(DWORD process) {
    return first_window(process, [](HWND window) {
        return class_of(window) == popup_menu_class && IsWindowVisible(window);
    });
}

bool in_move_or_size(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // The window's thread id is used, and the move-size flag is set only while that thread runs
    // the system's move or size loop.
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) != FALSE &&
           (info.flags & GUI_INMOVESIZE) != 0;
}

void right_click(HWND tray_icon) {
    // The point (8, 8) is in the icon window's client coordinates.
    constexpr LPARAM middle = MAKELPARAM(8, 8);
    PostMessageW(tray_icon, WM_RBUTTONDOWN, MK_RBUTTON, middle);
    PostMessageW(tray_icon, WM_RBUTTONUP, 0, middle);
}

void choose_menu_item(HWND menu, int index) {
    // The menu's tracking loop reads the keys from its thread's queue.
    for (int step = 0; step <= index; ++step) {
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    }
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

} // namespace quorvane::wine_tests
