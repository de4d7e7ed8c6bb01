// The document's visibility in the real GTK + WebKitGTK shell while the window is put away: the
// page stops drawing while its document is hidden, so hiding the window to the tray and
// minimising it must both make the document hidden, and showing or restoring it visible again.
// Needs a display: tests/gui/run_in_x.py gives it one and sets QUORVANE_GUI_TEST.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk_shell.hpp"
#include "shell/brotli_compress.hpp"
#include "shell/test_page_window.hpp"

namespace quorvane::shell {
namespace {

// Reports the document's visibility at load and at every change.
constexpr std::string_view visibility_page = R"html(<!doctype html>
<meta charset="utf-8">
<script>
const report = () => window.quorvane.invoke("report", { state: document.visibilityState });
document.addEventListener("visibilitychange", report);
report();
</script>
)html";

// A web view's start and the page's steps take a few seconds; the limit is a loaded machine's.
constexpr unsigned no_report_seconds = 120;

// Unmaps or maps the window from another client, as a window manager does when it minimises or
// restores a window (under Xvfb there is no window manager to ask).
void x_window(const char *action, NativeHandle window) {
    const std::string command = "xdotool " + std::string(action) + " " + std::to_string(window);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(PageVisibilityInTheRealShell, DocumentIsHiddenWhileTheWindowIsHiddenOrMinimised) {
    if (std::getenv("QUORVANE_GUI_TEST") == nullptr) {
        GTEST_SKIP() << "needs the display that tests/gui/run_in_x.py provides";
    }
    const std::vector<std::uint8_t> page = compress(std::string(visibility_page));
    std::vector<std::string> seen;
    auto builder = make_gtk_builder();
    builder->invoke_handler({{"report", {"state"}}}, [&seen](App &app, Invoke &call) {
        seen.push_back(call.args.at("state").get<std::string>());
        call.reply->resolve("null");
        // Each report sets off the next step: hide, show, minimise, restore, done.
        Window &window = *call.window;
        switch (seen.size()) {
        case 1: EXPECT_TRUE(window.hide()); break;
        case 2: EXPECT_TRUE(window.show()); break;
        case 3:
            EXPECT_TRUE(window.minimize());
            x_window("windowunmap", window.native_handle().value_or(0));
            break;
        case 4: x_window("windowmap", window.native_handle().value_or(0)); break;
        default: app.exit(0);
        }
        return true;
    });
    builder->setup([](App &app) -> Result {
        end_loop_after(app, no_report_seconds);
        return {};
    });
    ASSERT_TRUE(build_test_page_window(*builder, "org.quorvane.PageVisibilityTest",
                                       "Page visibility", page));
    const int code = builder->run();

    const std::vector<std::string> expected = {"visible", "hidden", "visible", "hidden", "visible"};
    EXPECT_EQ(seen, expected) << "(hide, show, minimise, restore)";
    EXPECT_EQ(code, 0) << "the page did not report every step within " << no_report_seconds << " s";
}

} // namespace
} // namespace quorvane::shell
