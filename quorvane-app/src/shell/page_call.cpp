#include "page_call.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace quorvane::shell {
namespace {

// The largest integer that the page's numbers hold exactly: an id beyond it would come back as
// another number, which the page could not match with its call.
constexpr double largest_page_id = 9007199254740991.0; // 2^53 - 1

// Reads the events of a parse and keeps only the top-level "id"; the parser's own state is a bit
// per level on the heap, so no depth costs stack.
class IdScan {
  public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return value(std::nullopt); }
    bool boolean(bool) { return value(std::nullopt); }
    bool number_integer(number_integer_t number) { return value(static_cast<double>(number)); }
    bool number_unsigned(number_unsigned_t number) { return value(static_cast<double>(number)); }
    bool number_float(number_float_t number, const string_t &) { return value(number); }
    bool string(string_t &) { return value(std::nullopt); }
    bool binary(binary_t &) { return value(std::nullopt); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t &name) {
        awaiting_id_ = depth_ == 1 && name == "id";
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
        return false;
    }

    void take(std::optional<double> id) { id_ = id; }
    std::optional<std::int64_t> id() const {
        if (!id_ || std::trunc(*id_) != *id_ || std::fabs(*id_) > largest_page_id) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*id_);
    }

  private:
    bool value(std::optional<double> number) {
        if (depth_ == 1 && awaiting_id_) {
            id_ = number;
            awaiting_id_ = false;
        }
        return true;
    }
    bool open() {
        value(std::nullopt);
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool awaiting_id_ = false;
    std::optional<double> id_;
};

// The page's channel adds the id as the last key of the text it posts: ...,"id":7}. A text beyond
// the bound is looked at only there, so that its rejection still reaches the call, at a cost that
// does not grow with the text.
std::optional<double> id_at_the_end(std::string_view text) {
    constexpr std::string_view key = "\"id\":";
    constexpr std::size_t most_digits = 16;
    if (!text.ends_with('}')) {
        return std::nullopt;
    }
    text.remove_suffix(1);
    std::size_t digits = 0;
    while (digits < text.size() && digits <= most_digits &&
           std::isdigit(static_cast<unsigned char>(text[text.size() - 1 - digits])) != 0) {
        ++digits;
    }
    if (digits == 0 || digits > most_digits) {
        return std::nullopt;
    }
    const std::string_view number = text.substr(text.size() - digits);
    text.remove_suffix(digits);
    const bool negative = text.ends_with('-');
    if (negative) {
        text.remove_suffix(1);
    }
    if (!text.ends_with(key)) {
        return std::nullopt;
    }
    text.remove_suffix(key.size());
    if (!text.ends_with(',') && !text.ends_with('{')) {
        return std::nullopt;
    }
    double value = 0;
    for (const char digit : number) {
        value = value * 10 + (digit - '0');
    }
    return negative ? -value : value;
}

} // namespace

void route_page_message(App &app, const PageRouting &routing, std::shared_ptr<Window> window,
                        nlohmann::json message, std::shared_ptr<Reply> reply,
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
    // Moved, not copied: a copy of JSON recurses once per level.
    call.args = message.contains("args") ? std::move(message["args"]) : nlohmann::json::object();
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

void receive_page_call(App &app, const PageRouting &routing, std::shared_ptr<Window> window,
                       std::string_view text, std::shared_ptr<Reply> reply,
                       const std::function<void()> &begin_drag) {
    auto message = parse_page_call(text);
    if (!message) {
        reply->reject(message.error());
        return;
    }
    route_page_message(app, routing, std::move(window), std::move(*message), std::move(reply),
                       begin_drag);
}

std::optional<std::int64_t> page_call_id(std::string_view text) {
    IdScan scan;
    // The bound first: a text beyond it is not parsed, however long.
    if (text.size() > page_call_max_bytes) {
        scan.take(id_at_the_end(text));
    } else {
        nlohmann::json::sax_parse(text.begin(), text.end(), &scan);
    }
    return scan.id();
}

} // namespace quorvane::shell
