#pragma once
// The Win32 + WebView2 window shell (Windows).
//
// The page is served at https://quorvane.localhost/ from the embedded assets. The page's bridge
// talks over chrome.webview: the page posts {"kind": "invoke", "name", "args", "id"} (or
// {"kind": "drag", "id"}) and the shell answers with PostWebMessageAsJson, {"id", "value"} on
// success or {"id", "error"} with the rejection text. Windows are of class "QuorvaneWindow".

#include <memory>

#include "shell.hpp"

namespace quorvane::shell {

std::unique_ptr<Builder> make_webview2_builder();

} // namespace quorvane::shell
