/*
 * Drives a fake page from the test side through two files: command lines are appended to a script
 * file, and events are read back from a record file with one JSON object per line. The constructor
 * empties the script, and each command is one appended line. send and after note how many events
 * exist, append their line, then poll every 50 ms through wait_until for a matching event past
 * that count, for up to answer_limit. send numbers calls from last_call_ and accepts only an
 * "answer" event whose embedded JSON carries that number.
 */
#include "page_driver.hpp"

#include <fstream>
#include <sstream>

#include "app_process.hpp"
#include "window_probe.hpp"

namespace quorvane::wine_tests {
namespace {

// The channel numbers each message of the bridge; the program's answer carries the number and
// either "value" or "error", the text the page's promise is rejected with.
std::optional<CallAnswer> read_answer(int call, const nlohmann::json &message) {
    // A message that is not an object fails here, so text that did not parse is skipped and
    // waiting goes on.
    if (!message.is_object() || !message.contains("id") || message["id"] != call) {
        return std::nullopt;
    }
    // A note that the answer comes later, not the answer.
    if (message.value("working", false)) {
        return std::nullopt;
    }
    CallAnswer answer;
    // The presence of "error" alone decides the outcome; an error that is not a string leaves
    // error empty.
    answer.resolved = !message.contains("error");
    if (answer.resolved) {
        // A resolved answer without "value" carries JSON null.
        answer.value = message.value("value", nlohmann::json());
    } else if (message["error"].is_string()) {
        answer.error = message["error"].get<std::string>();
    }
    return answer;
}

} // namespace

PageDriver::PageDriver(const std::filesystem::path &folder)
    : script_(folder / "page-script.txt"), record_(folder / "page-record.jsonl") {
    // The default mode truncates the file, so each driver starts with an empty script.
    std::ofstream(script_, std::ios::binary).flush();
}

std::vector<nlohmann::json> PageDriver::events() const {
    std::vector<nlohmann::json> found;
    std::istringstream lines(read_text(record_));
    std::string line;
    while (std::getline(lines, line)) {
        // A line still being written is not yet valid.
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded()) {
            found.push_back(std::move(event));
        }
    }
    return found;
}

std::optional<nlohmann::json>
PageDriver::wait_for_event(const std::function<bool(const nlohmann::json &)> &wanted,
                           std::chrono::milliseconds limit, std::size_t from) const {
    return wait_until(
        [&]() -> std::optional<nlohmann::json> {
            const auto all = events();
            for (std::size_t i = from; i < all.size(); ++i) {
                if (wanted(all[i])) {
                    return all[i];
                }
            }
            return std::nullopt;
        },
        limit);
}

std::optional<nlohmann::json> PageDriver::wait_for_event(const std::string &kind,
                                                         std::chrono::milliseconds limit) const {
    return wait_for_event([&](const nlohmann::json &e) { return e.value("event", "") == kind; },
                          limit);
}

void PageDriver::append(const std::string &line) const {
    std::ofstream(script_, std::ios::app | std::ios::binary) << line << '\n';
}

std::optional<CallAnswer> PageDriver::invoke(const std::string &command,
                                             const nlohmann::json &args) {
    return send({{"kind", "invoke"}, {"name", command}, {"args", args}});
}

std::optional<CallAnswer> PageDriver::send(nlohmann::json message) {
    // Numbers start at 1 and rise on every send, even when no answer comes.
    const int call = ++last_call_;
    // The channel adds the id as the last key, as the page's Object.assign does; the JSON here
    // would sort it among the others.
    message.erase("id");
    std::string text = message.dump();
    // For example, {"kind":"invoke","name":"x","args":{}} dumps as
    // {"args":{},"kind":"invoke","name":"x"}; dropping the brace and adding ,"id":1} puts id last.
    // An empty message gives {"id":1}.
    text.pop_back();
    text += std::string(message.empty() ? "" : ",") + "\"id\":" + std::to_string(call) + "}";
    // The count is taken before posting, so only events that follow this post are searched.
    const std::size_t from = events().size();
    append("post " + text);
    std::optional<CallAnswer> answer;
    wait_for_event(
        [&](const nlohmann::json &e) {
            if (e.value("event", "") != "answer") {
                return false;
            }
            // Each answer event overwrites answer, so after a timeout it is empty, and a "working"
            // note keeps the wait going.
            answer = read_answer(call, nlohmann::json::parse(e.value("json", ""), nullptr, false));
            return answer.has_value();
        },
        answer_limit, from);
    return answer;
}

std::optional<nlohmann::json> PageDriver::after(const std::string &line, const std::string &kind) {
    // The count is taken before the line is appended, so an older event of the same kind cannot
    // match.
    const std::size_t from = events().size();
    append(line);
    return wait_for_event([&](const nlohmann::json &e) { return e.value("event", "") == kind; },
                          answer_limit, from);
}

std::optional<nlohmann::json> PageDriver::request(const std::string &uri) {
    return after("request " + uri, "served");
}

std::optional<nlohmann::json> PageDriver::navigate(const std::string &uri) {
    return after("navigate " + uri, "navigation");
}

std::optional<nlohmann::json> PageDriver::open_new_window(const std::string &uri) {
    return after("new-window " + uri, "new-window");
}

} // namespace quorvane::wine_tests
