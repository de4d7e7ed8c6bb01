#pragma once
// One message from the page's bridge script, routed by the shell: a window drag or a command call.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell.hpp"

namespace quorvane::shell {

// What the shell routes page messages with.
struct PageRouting {
    std::span<const CommandSpec> commands;
    const InvokeHandler *handler = nullptr;
    std::span<const std::string> drag_windows;
};

// A message {"kind": "drag"} starts a drag of the window (when its label may be dragged);
// {"kind": "invoke", "name": ..., "args": ...} goes through the shell's checks to the handler.
// Everything else is rejected. The reply is answered here, or handed to the handler.
void route_page_message(App &app, const PageRouting &routing, std::shared_ptr<Window> window,
                        const nlohmann::json &message, std::shared_ptr<Reply> reply,
                        const std::function<void()> &begin_drag);

} // namespace quorvane::shell
