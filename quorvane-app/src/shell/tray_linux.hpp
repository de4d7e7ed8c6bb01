#pragma once
// The tray icon on Linux: an ayatana indicator (StatusNotifierItem, with an XEmbed fallback of its
// own when no host is there).

#include <expected>
#include <memory>

#include "shell.hpp"

namespace quorvane::shell {

// Must be called on the event-loop thread.
std::expected<std::shared_ptr<Tray>, Error> make_indicator_tray(App &app, TrayConfig config);

} // namespace quorvane::shell
