#pragma once
// The page's side of the WebView2 message channel, which gives the bridge script calls with
// replies; the shell registers it before the bridge as one document script.

#include <string>
#include <string_view>

namespace quorvane::shell {

// Every message carries an id; the shell's answer with the same id, {"id", "value"} or
// {"id", "error"}, settles the promise that postMessage returned. A call left unanswered for
// 10 s is rejected, unless the shell said {"id", "working": true}: a task that answers later.
extern const std::string_view webview_channel_script;

// The script registered to run at document creation: the channel, then the page's bridge.
std::string webview_document_script();

} // namespace quorvane::shell
