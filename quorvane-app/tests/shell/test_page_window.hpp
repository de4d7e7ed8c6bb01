#pragma once
// One window of the real shell showing a page of the test's own, and a limit on how long the
// event loop waits for the page.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include "shell.hpp"

namespace quorvane::shell {

// Builds one 320 x 200 window named "main" whose index page is the compressed page, which the
// framework reads while it runs.
inline Result build_test_page_window(Builder &builder, std::string identifier, std::string title,
                                     const std::vector<std::uint8_t> &page) {
    Context context;
    context.identifier = std::move(identifier);
    context.windows = {{.label = "main",
                        .url = "index.html",
                        .title = std::move(title),
                        .width = 320,
                        .height = 200,
                        .theme = "Light"}};
    context.assets = {{"/index.html", "text/html", page}};
    context.content_security_policy = "default-src 'self'; script-src 'self' 'unsafe-inline'";
    return builder.build(std::move(context));
}

// Ends the event loop with code 2 once seconds have passed.
inline void end_loop_after(App &app, unsigned seconds) {
    g_timeout_add_seconds(
        seconds,
        [](gpointer data) -> gboolean {
            static_cast<App *>(data)->exit(2);
            return G_SOURCE_REMOVE;
        },
        &app);
}

} // namespace quorvane::shell
