#pragma once
// The test's side of the fake page: appends lines to the page's script and reads the fake's
// record (see fake_webview2/fake_page.hpp for both formats).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::wine_tests {

// How long the program may take to answer the page.
constexpr std::chrono::milliseconds answer_limit{10000};

// The program's answer to one page call: a value, or the text the call was rejected with.
struct CallAnswer {
    bool resolved = false;
    nlohmann::json value;
    std::string error;
};

class PageDriver {
  public:
    explicit PageDriver(const std::filesystem::path &folder);

    const std::filesystem::path &script_path() const { return script_; }
    const std::filesystem::path &record_path() const { return record_; }

    // Every event recorded so far, in order.
    std::vector<nlohmann::json> events() const;
    // The first event from index on that satisfies wanted, waited for up to limit.
    std::optional<nlohmann::json>
    wait_for_event(const std::function<bool(const nlohmann::json &)> &wanted,
                   std::chrono::milliseconds limit, std::size_t from = 0) const;
    std::optional<nlohmann::json> wait_for_event(const std::string &kind,
                                                 std::chrono::milliseconds limit) const;

    // Calls a command as the page's script does and waits for the program's answer.
    std::optional<CallAnswer> invoke(const std::string &command,
                                     const nlohmann::json &args = nlohmann::json::object());
    // Sends a message through the bridge's channel, which numbers it, and waits for the answer.
    std::optional<CallAnswer> send(nlohmann::json message);
    // Posts a message as it stands, past the channel.
    void post_raw(const std::string &json) { append("post " + json); }
    // Ends one of the runtime's processes under the page: "renderer" or "browser".
    void end_process(const std::string &kind) { append("fail-process " + kind); }
    // The system tells the page's window of a new DPI: "DPI X Y" (see fake_page.hpp).
    void change_dpi(const std::string &dpi_and_corner) { append("dpi-changed " + dpi_and_corner); }
    // With the fault "tray-refused": the notification area takes the program's icon from now on.
    void taskbar_comes() { append("taskbar-comes"); }
    // The record's "served" event for a load of uri by the page ("/x": the program's origin).
    std::optional<nlohmann::json> request(const std::string &uri);
    // The record's "navigation" event for a navigation to uri started by the page.
    std::optional<nlohmann::json> navigate(const std::string &uri);
    // The record's "new-window" event for a request to open uri in a new window.
    std::optional<nlohmann::json> open_new_window(const std::string &uri);

  private:
    void append(const std::string &line) const;
    std::optional<nlohmann::json> after(const std::string &line, const std::string &kind);

    std::filesystem::path script_;
    std::filesystem::path record_;
    int last_call_ = 0;
};

} // namespace quorvane::wine_tests
