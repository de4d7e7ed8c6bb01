#pragma once
// The fake's faults: QUORVANE_FAKE_WEBVIEW2_FAULTS, a comma-separated list of what the fake does
// wrong, as a runtime might:
//   environment          the environment is not created (the loader finds no runtime)
//   post-message         every PostWebMessageAsJson fails
//   put-response         the first put_Response of each request fails
//   no-settings3         the settings offer no ICoreWebView2Settings3 (an older runtime)
//   no-settings5         nor ICoreWebView2Settings5 and 6 (pinch zoom, swipe navigation)
//   no-settings6         nor ICoreWebView2Settings6 (swipe navigation)
//   settings-fail        get_Settings fails
//   put-fails-NAME       the settings' put_NAME fails (put-fails-AreDevToolsEnabled)
//   environment-silent   the environment's creation never completes
//   controller-silent    a page view's creation never completes
//   environment-late     the environment's creation completes 20 s late
//   controller-late      a page view's creation completes 20 s late
//   no-restart           once the browser process has ended, the runtime cannot be started again
//   refuses-restarts-N   each time the browser process has ended, the next N creations of the
//                        environment fail as when no runtime is found (refuses-restarts-2)
//   tray-refused         the program's notification area refuses its icon, as at logon before
//                        the taskbar exists, until the script's "taskbar-comes"; the fake points
//                        the program's import of Shell_NotifyIconW at a stand-in of its own
//
// The fake's two files, both named by environment variables of the program under test:
// QUORVANE_FAKE_WEBVIEW2_RECORD, where every event is appended as one JSON object per line, and
// QUORVANE_FAKE_WEBVIEW2_PAGE, the page's script, which the test keeps appending to while the
// program runs; the fake reads each complete line once.
//
// Script lines:
//   post JSON            the page posts a message (WebMessageReceived with JSON as the message)
//   post-string TEXT     the page posts a text message
//   request URI          the page loads URI (WebResourceRequested); "/x" is relative to the
//                        origin of the program's own navigation
//   navigate URI         the page starts a navigation to URI (NavigationStarting)
//   new-window URI       the page asks to open URI in a new window (NewWindowRequested)
//   fail-process KIND    a process ends (ProcessFailed): "renderer" leaves the page dead until
//                        it is loaded again, as "renderer-unresponsive" (a hung renderer) does;
//                        "browser" ends every view of the environment for good
//   dpi-changed DPI X Y  the system tells the page's window that its DPI is now DPI and proposes
//                        (X, Y) for its top-left corner at its present size (WM_DPICHANGED), as
//                        when it is dragged onto another monitor
//   taskbar-comes        with "tray-refused": from now on the program's calls of the
//                        notification area reach the system's (the test then tells the program
//                        "TaskbarCreated" itself)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::fake_webview2 {

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);
// A copy the caller frees with CoTaskMemFree, as the SDK's out-parameters are.
wchar_t *task_copy(std::wstring_view text);

// Whether the test asked for the fault (QUORVANE_FAKE_WEBVIEW2_FAULTS, a comma-separated list).
bool fault(std::string_view name);
// The N of a fault named PREFIX-N that the test asked for.
std::optional<int> fault_count(std::string_view prefix);

// Appends one event to the record; a test without a record file gets nothing.
void record(const nlohmann::json &event);

struct ScriptLine {
    std::string verb;
    std::string argument;
};

// Reads the script from where the last call stopped; a line not yet ended is left for later.
class PageScript {
  public:
    std::vector<ScriptLine> take_new_lines();

  private:
    std::uint64_t offset_ = 0;
};

} // namespace quorvane::fake_webview2
