#include "light_view_linux.hpp"

namespace quorvane::shell {

// A single local page: nothing to keep for back and forward or for other sites.
void keep_context_light(WebKitWebContext *context) {
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
}

// One small local page that redraws every 2 s: without a GPU, accelerated compositing draws with
// software GL after each redraw, and none of the features below is ever used by the page.
void keep_view_light(WebKitWebView *view) {
    WebKitSettings *settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
}

} // namespace quorvane::shell
