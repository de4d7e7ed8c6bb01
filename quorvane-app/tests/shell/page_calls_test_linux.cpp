// Page calls through the real GTK + WebKitGTK shell: a page of the test's own makes its calls
// through the injected call object, so they take the whole path from the page's script to the
// handler. Needs a display: tests/gui/run_in_x.py gives it one and sets QUORVANE_GUI_TEST.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "gtk_shell.hpp"
#include "shell/brotli_compress.hpp"
#include "shell/test_page_window.hpp"

namespace quorvane::shell {
namespace {

// Each case is one call of "echo"; the outcomes go back in one "report" call.
constexpr std::string_view calls_page = R"html(<!doctype html>
<meta charset="utf-8">
<script>
const nest = (arrays) => { let v = "leaf"; for (let i = 0; i < arrays; i++) v = [v]; return v; };
const cases = [
  ["plain", {}],
  ["three levels", { value: nest(2) }],
  // The call object and the arguments are two levels of the call: 30 arrays make 32.
  ["at the bound", { value: nest(30) }],
  ["one level deeper", { value: nest(31) }],
  ["ten thousand levels", { value: nest(10000) }],
  ["a megabyte of text", { value: "x".repeat(1 << 20) }],
  ["after them", { n: 1 }],
];
(async () => {
  const results = {};
  for (const [name, args] of cases) {
    try {
      const answer = await window.quorvane.invoke("echo", args);
      results[name] = "resolved " + JSON.stringify(answer).length;
    } catch (error) {
      results[name] = "rejected " + error;
    }
  }
  await window.quorvane.invoke("report", { results: JSON.stringify(results) });
})();
</script>
)html";

// A web view's start and the page's steps take a few seconds; the limit is a loaded machine's.
constexpr unsigned no_report_seconds = 120;

TEST(PageCallsInTheRealShell, DeepOrLargeArgumentsAreRejectedAndTheShellGoesOn) {
    if (std::getenv("QUORVANE_GUI_TEST") == nullptr) {
        GTEST_SKIP() << "needs the display that tests/gui/run_in_x.py provides";
    }
    const std::vector<std::uint8_t> page = compress(std::string(calls_page));
    std::string results;
    auto builder = make_gtk_builder();
    builder->invoke_handler({{"echo", {}}, {"report", {"results"}}},
                            [&results](App &app, Invoke &call) {
                                if (call.command == "echo") {
                                    call.reply->resolve(call.args.dump());
                                    return true;
                                }
                                results = call.args.at("results").get<std::string>();
                                call.reply->resolve("null");
                                app.exit(0);
                                return true;
                            });
    builder->setup([](App &app) -> Result {
        end_loop_after(app, no_report_seconds);
        return {};
    });
    ASSERT_TRUE(build_test_page_window(*builder, "org.quorvane.PageCallsTest", "Page calls", page));
    ASSERT_EQ(builder->run(), 0) << "the page did not report within " << no_report_seconds << " s";

    const std::string too_deep = "rejected page call nested deeper than 32 levels";
    const std::map<std::string, std::string> expected = {
        {"plain", "resolved 2"},
        {"three levels", "resolved 20"},
        {"at the bound", "resolved 76"},
        {"one level deeper", too_deep},
        {"ten thousand levels", too_deep},
        {"a megabyte of text", "rejected page call larger than 65536 bytes"},
        {"after them", "resolved 7"},
    };
    using Outcomes = std::map<std::string, std::string>;
    EXPECT_EQ(nlohmann::json::parse(results).get<Outcomes>(), expected) << results;
}

} // namespace
} // namespace quorvane::shell
