#pragma once
// The tray icon on Windows: Shell_NotifyIconW with a popup menu on the icon's context menu, added
// again when Explorer restarts ("TaskbarCreated"). An icon that the notification area refuses at
// first (at logon, before the taskbar exists) is added once "TaskbarCreated" comes, however late:
// the program runs on without it meanwhile, and the tray says that it is not shown.
//
// The icon's messages go to a hidden top-level window of class "QuorvaneTray" (the only window of
// that class). The menu's items carry the command ids 1, 2, ... in the configured order ("Show" is
// 1, "Quit Quorvane" is 2): WM_COMMAND with that id to that window chooses the item, as a click in
// the menu does.

#include <windows.h>

#include <shellapi.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "shell.hpp"

namespace quorvane::shell {

class NotifyIconTray : public Tray {
  public:
    // Takes the icon out of the notification area; later changes do nothing.
    virtual void remove() = 0;
};

// Where the icon's callback message asks for the menu, if it does. The version 4 form (set with
// NIM_SETVERSION) carries WM_CONTEXTMENU in LOWORD(lparam) and the point in wparam; the older form,
// for a shell that refused the version, carries the mouse message in lparam and the menu goes
// where the pointer is.
std::optional<POINT> tray_menu_point(bool version_4, WPARAM wparam, LPARAM lparam, POINT pointer);

// The notification area's one call, Shell_NotifyIconW; the tray's tests give a stand-in.
using NotifyIconCall = std::function<BOOL(DWORD, NOTIFYICONDATAW *)>;

// Must be called on the event-loop thread. Fails only when the icon can never be there: no
// "TaskbarCreated" message to wait for.
std::expected<std::shared_ptr<NotifyIconTray>, Error>
make_notify_icon_tray(App &app, TrayConfig config, NotifyIconCall notify = Shell_NotifyIconW);

} // namespace quorvane::shell
