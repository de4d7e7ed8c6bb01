#pragma once
// The web view's settings for one small local page, shared with the cost benchmark's empty view
// so that its floor is measured under the same settings.

#include <webkit2/webkit2.h>

namespace quorvane::shell {

// No cache for back and forward or for other sites, no spell checking.
void keep_context_light(WebKitWebContext *context);

// No accelerated compositing, WebGL, media, page cache or smooth scrolling.
void keep_view_light(WebKitWebView *view);

} // namespace quorvane::shell
