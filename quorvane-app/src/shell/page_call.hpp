#pragma once
// One message from the page's bridge script, as its JSON text, bounded and routed by the shell: a
// window drag or a command call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
                        nlohmann::json message, std::shared_ptr<Reply> reply,
                        const std::function<void()> &begin_drag);

// The one entry of both shells: the call's text within the page-call bounds (else the reply is
// rejected with the bounds' text and nothing is built from it), then routed as above.
void receive_page_call(App &app, const PageRouting &routing, std::shared_ptr<Window> window,
                       std::string_view text, std::shared_ptr<Reply> reply,
                       const std::function<void()> &begin_drag);

// The number under the top-level key "id" of a JSON object's text, found without building the
// object, so that a call that breaks the nesting bound or is malformed after the id can still be
// answered; absent when the text has none (or is no JSON object up to that key) and when the
// number is no integer within the page's exact range (|id| <= 2^53 - 1). With the key twice, the
// last one counts. A text larger than the page-call bound is not parsed: its id counts only at
// its very end, where the page's channel puts it (...,"id":7}).
std::optional<std::int64_t> page_call_id(std::string_view text);

} // namespace quorvane::shell
