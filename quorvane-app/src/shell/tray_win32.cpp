#include "tray_win32.hpp"

#include <algorithm>
#include <string>

#include <windows.h>

#include <shellapi.h>

#include "icon_win32.hpp"
#include "main_thread.hpp"
#include "text/wide_text.hpp"
#include "window_class_win32.hpp"

namespace quorvane::shell {
namespace {

constexpr wchar_t tray_window_class[] = L"QuorvaneTray";
constexpr UINT icon_message = WM_APP + 2;
constexpr UINT icon_id = 1;
constexpr UINT first_command = 1;
// A shell that has just restarted may not take the icon at once: it is tried again a few times,
// the configuration's retry period apart.
constexpr UINT_PTR add_retry_timer = 1;
constexpr int add_retries = 5;
constexpr std::string_view add_failed = "the tray icon could not be added";

struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

struct WindowDeleter {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

class ShellTray final : public NotifyIconTray {
  public:
    ShellTray(App &app, TrayConfig config, NotifyIconCall notify)
        : app_(app), config_(std::move(config)), notify_(std::move(notify)),
          taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {}
    ~ShellTray() override { remove_icon(); }
    ShellTray(const ShellTray &) = delete;
    ShellTray &operator=(const ShellTray &) = delete;

    Result create() {
        icon_ = icon_from_image(config_.image);
        if (!icon_) {
            return std::unexpected("invalid tray icon image");
        }
        menu_.reset(CreatePopupMenu());
        if (!menu_) {
            return std::unexpected("the tray menu could not be created");
        }
        UINT command = first_command;
        for (const MenuItem &item : config_.menu) {
            const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
            if (!AppendMenuW(menu_.get(), flags, command++, widen_utf8(item.text).c_str())) {
                return std::unexpected("the tray menu could not be created");
            }
        }
        window_.reset(create_window());
        if (!window_) {
            return std::unexpected("the tray window could not be created");
        }
        tooltip_ = widen_utf8(config_.tooltip);
        // Refused at first: the icon goes in when the taskbar says that it is there.
        if (!add_icon() && taskbar_created_ == 0) {
            return std::unexpected(std::string(add_failed));
        }
        return {};
    }

    // The notification area took the icon and has not lost it since: a hidden window can come
    // back through its menu.
    bool shown() const override { return added_ && !removed_; }

    Result set_image(const Image &image) override {
        return on_main_thread([this, &image]() -> Result {
            UniqueIcon icon = icon_from_image(image);
            if (!icon) {
                return std::unexpected("invalid tray icon image");
            }
            std::swap(icon_, icon);
            return modify(NIF_ICON);
        });
    }
    Result set_tooltip(std::string_view text) override {
        return on_main_thread([this, text]() -> Result {
            tooltip_ = widen_utf8(text);
            return modify(NIF_TIP | NIF_SHOWTIP);
        });
    }
    void remove() override {
        (void)on_main_thread([this]() -> Result {
            remove_icon();
            removed_ = true;
            return {};
        });
    }

  private:
    HWND create_window() {
        WNDCLASSEXW window_class{};
        window_class.lpfnWndProc = owner_window_proc<ShellTray>;
        window_class.lpszClassName = tray_window_class;
        if (!register_window_class(window_class)) {
            return nullptr;
        }
        // A top-level window (never shown), not a message-only one: only top-level windows get
        // the "TaskbarCreated" broadcast.
        HWND window = CreateWindowExW(0, tray_window_class, L"Quorvane", WS_OVERLAPPED, 0, 0, 0, 0,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), this);
        if (window != nullptr && taskbar_created_ != 0) {
            // An elevated copy would otherwise never get the broadcast of the shell, which runs
            // at a lower integrity level.
            ChangeWindowMessageFilterEx(window, taskbar_created_, MSGFLT_ALLOW, nullptr);
        }
        return window;
    }

    NOTIFYICONDATAW icon_data(UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_.get();
        data.uID = icon_id;
        data.uFlags = flags;
        data.uCallbackMessage = icon_message;
        data.hIcon = icon_.get();
        tooltip_.copy(data.szTip, std::size(data.szTip) - 1);
        data.uVersion = NOTIFYICON_VERSION_4;
        return data;
    }

    bool add_icon() {
        NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
        // An add can fail while the icon is there after all (the shell timed out, or it never
        // lost the icon): the change of an icon that is there succeeds.
        if (!notify_(NIM_ADD, &data) && !notify_(NIM_MODIFY, &data)) {
            return false;
        }
        added_ = true;
        version_4_ = notify_(NIM_SETVERSION, &data) != FALSE;
        return true;
    }

    // Adds the icon again after the shell restarted, trying again later when it fails.
    void add_again(int tries_left) {
        KillTimer(window_.get(), add_retry_timer);
        tries_left_ = tries_left;
        if (!add_icon() && tries_left_ > 0) {
            SetTimer(window_.get(), add_retry_timer,
                     static_cast<UINT>(config_.add_retry_period.count()), nullptr);
        }
    }

    Result modify(UINT flags) {
        if (removed_) {
            return {};
        }
        NOTIFYICONDATAW data = icon_data(flags);
        if (!notify_(NIM_MODIFY, &data)) {
            return std::unexpected("the tray icon could not be changed");
        }
        return {};
    }

    // Whatever an add left in the notification area goes, even when the add reported failure.
    void remove_icon() {
        if (window_) {
            KillTimer(window_.get(), add_retry_timer);
            NOTIFYICONDATAW data = icon_data(0);
            notify_(NIM_DELETE, &data);
            added_ = false;
        }
    }

    void show_menu(int x, int y) {
        // The menu closes when the user clicks elsewhere only while our window is in front; the
        // null message afterwards lets a second right click open it again.
        SetForegroundWindow(window_.get());
        TrackPopupMenuEx(menu_.get(), TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, x, y, window_.get(),
                         nullptr);
        PostMessageW(window_.get(), WM_NULL, 0, 0);
    }

    void choose(UINT command) {
        if (command < first_command || command - first_command >= config_.menu.size() ||
            !config_.on_menu_event) {
            return;
        }
        config_.on_menu_event(app_, config_.menu[command - first_command].id);
    }

  public:
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (window != window_.get()) {
            // Still being created: nothing of ours to do yet.
            return DefWindowProcW(window, message, wparam, lparam);
        }
        if (message == icon_message) {
            POINT pointer{};
            GetCursorPos(&pointer);
            if (auto at = tray_menu_point(version_4_, wparam, lparam, pointer)) {
                show_menu(at->x, at->y);
            }
            return 0;
        }
        if (message == WM_TIMER && wparam == add_retry_timer) {
            if (!removed_ && !added_) {
                add_again(tries_left_ - 1);
            } else {
                KillTimer(window_.get(), add_retry_timer);
            }
            return 0;
        }
        if (message == WM_COMMAND) {
            choose(LOWORD(wparam));
            return 0;
        }
        if (message == taskbar_created_ && taskbar_created_ != 0 && !removed_) {
            added_ = false;
            add_again(add_retries);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

  private:
    App &app_;
    TrayConfig config_;
    NotifyIconCall notify_;
    UINT taskbar_created_;
    UniqueIcon icon_;
    UniqueMenu menu_;
    UniqueWindow window_;
    std::wstring tooltip_;
    bool added_ = false;
    bool removed_ = false;
    // Whether the shell took NIM_SETVERSION, which decides the form of the icon's messages.
    bool version_4_ = false;
    int tries_left_ = 0;
};

} // namespace

std::optional<POINT> tray_menu_point(bool version_4, WPARAM wparam, LPARAM lparam, POINT pointer) {
    if (version_4) {
        if (LOWORD(lparam) != WM_CONTEXTMENU) {
            return std::nullopt;
        }
        return POINT{static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))};
    }
    if (static_cast<UINT>(lparam) != WM_RBUTTONUP) {
        return std::nullopt;
    }
    return pointer;
}

std::expected<std::shared_ptr<NotifyIconTray>, Error>
make_notify_icon_tray(App &app, TrayConfig config, NotifyIconCall notify) {
    auto tray = std::make_shared<ShellTray>(app, std::move(config), std::move(notify));
    if (auto created = tray->create(); !created) {
        return std::unexpected(created.error());
    }
    return tray;
}

} // namespace quorvane::shell
