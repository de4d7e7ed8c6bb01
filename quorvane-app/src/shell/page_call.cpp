#include "page_call.hpp"

#include <algorithm>

namespace quorvane::shell {

void route_page_message(App &app, const PageRouting &routing, std::shared_ptr<Window> window,
                        const nlohmann::json &message, std::shared_ptr<Reply> reply,
                        const std::function<void()> &begin_drag) {
    const auto text_field = [&message](const char *key) -> std::string {
        if (!message.is_object() || !message.contains(key) || !message[key].is_string()) {
            return {};
        }
        return message[key].get<std::string>();
    };
    const std::string kind = text_field("kind");
    const std::string label = window ? window->label() : std::string();
    if (kind == "drag") {
        if (!window || std::ranges::find(routing.drag_windows, label) == routing.drag_windows.end()) {
            reply->reject("window dragging is not allowed for window " + label);
            return;
        }
        begin_drag();
        reply->resolve("null");
        return;
    }
    const std::string name = text_field("name");
    if (kind != "invoke" || name.empty()) {
        reply->reject("malformed page call");
        return;
    }
    Invoke call;
    call.command = name;
    call.args = message.contains("args") ? message["args"] : nlohmann::json::object();
    if (auto checked = check_invoke(routing.commands, call.command, call.args); !checked) {
        reply->reject(checked.error());
        return;
    }
    call.window = std::move(window);
    call.reply = reply;
    if (routing.handler == nullptr || !*routing.handler || !(*routing.handler)(app, call)) {
        reply->reject("command " + call.command + " not found");
    }
}

} // namespace quorvane::shell
