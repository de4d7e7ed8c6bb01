/*
 * Tests how the shell handles messages from the page. route_page_message passes a drag to the drag
 * callback only for windows in the allowed list, and checks invoke calls against the declared
 * commands before the handler sees them. receive_page_call applies the size and depth bounds to
 * the raw text first. page_call_id finds the top-level integer id that addresses the answer. Each
 * case builds a FakeApp and a FakeReply and reads back the reply's value, error and number of
 * answers.
 */
#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "page_call.hpp"

namespace quorvane::shell {
namespace {

using testing::CallLog;
using testing::FakeApp;
using testing::FakeReply;

// The shell's routing of page messages with the commands get_status and set_mode(mode) and a
// handler that answers get_status only, as the application's handler reports unhandled commands.
class PageCallTest : public ::testing::Test {
  protected:
    // What one routed message led to, read off the reply afterwards: its value or error text, how
    // many times it was answered, and how many drags ran.
    struct Outcome {
        std::optional<std::string> value;
        std::optional<std::string> error;
        int answers = 0;
        int drags = 0;
        std::vector<std::string> handled; // "command args window"
    };

    // Builds a fresh app, window and reply for every call, so nothing carries over between cases;
    // an empty label routes the message with no window at all.
    Outcome route(const std::string &window_label, const nlohmann::json &message) {
        CallLog log;
        FakeApp app(log);
        std::shared_ptr<Window> window;
        if (!window_label.empty()) {
            window = app.add_window(window_label);
        }
        Outcome outcome;
        // A handler that declines returns false without answering, which leaves the reply to the
        // shell.
        const InvokeHandler handler = [&outcome](App &, Invoke &call) {
            outcome.handled.push_back(call.command + " " + call.args.dump() + " " +
                                      (call.window ? call.window->label() : "-"));
            if (call.command != "get_status") {
                return false;
            }
            call.reply->resolve(R"({"tier":"Easy"})");
            return true;
        };
        const std::vector<std::string> drag_windows{"main"};
        // Only the window labelled main may be dragged.
        const PageRouting routing{commands_, &handler, drag_windows};
        auto reply = std::make_shared<FakeReply>();
        // The last argument is the drag itself; counting its calls shows whether the shell let a
        // drag through.
        route_page_message(app, routing, window, message, reply,
                           [&outcome] { ++outcome.drags; });
        outcome.value = reply->value();
        outcome.error = reply->error();
        outcome.answers = reply->answers();
        return outcome;
    }

    std::vector<CommandSpec> commands_{{"get_status", {}}, {"set_mode", {"mode"}}};
};

TEST_F(PageCallTest, DragsOnlyTheWindowsThatMayBeDragged) {
    const Outcome main = route("main", {{"kind", "drag"}, {"id", 1}});
    EXPECT_EQ(main.drags, 1);
    // A permitted drag is answered with the JSON null.
    EXPECT_EQ(main.value, "null");

    // A window missing from the drag list and a message with no window are both refused, with no
    // drag and a single error answer.
    for (const std::string label : {"other", ""}) {
        const Outcome refused = route(label, {{"kind", "drag"}});
        EXPECT_EQ(refused.drags, 0) << label;
        ASSERT_TRUE(refused.error) << label;
        EXPECT_NE(refused.error->find("window dragging is not allowed"), std::string::npos);
        EXPECT_EQ(refused.answers, 1);
    }
}

TEST_F(PageCallTest, CommandsReachTheHandlerWithTheirArgumentsAndWindow) {
    const Outcome status = route("main", {{"kind", "invoke"}, {"name", "get_status"}, {"id", 7}});
    // A call without args reaches the handler with an empty object, recorded as {}.
    EXPECT_EQ(status.handled, std::vector<std::string>{"get_status {} main"});
    EXPECT_EQ(status.value, R"({"tier":"Easy"})");
    EXPECT_EQ(status.answers, 1);

    // A known command that the handler does not answer is rejected by the shell.
    const Outcome unhandled = route(
        "main", {{"kind", "invoke"}, {"name", "set_mode"}, {"args", {{"mode", "taskbar"}}}});
    // The handler did see set_mode with its arguments, so this error is the shell's answer after
    // the handler declined, worded as for an unknown command.
    EXPECT_EQ(unhandled.handled, std::vector<std::string>{R"(set_mode {"mode":"taskbar"} main)"});
    EXPECT_EQ(unhandled.error, "command set_mode not found");
}

TEST_F(PageCallTest, RejectsWhatTheHandlerMustNeverSee) {
    struct Case {
        std::string name;
        nlohmann::json message;
        std::string error_part;
    };
    // None of these may reach the handler: unknown names and bad arguments fail the command check,
    // and a missing, unknown or non-text kind or name, a message that is not an object, or
    // discarded JSON is malformed.
    const std::vector<Case> cases{
        {"unknown command", {{"kind", "invoke"}, {"name", "open_shell"}}, "command open_shell not found"},
        {"missing text argument", {{"kind", "invoke"}, {"name", "set_mode"}}, "missing required key mode"},
        {"argument not a text",
         {{"kind", "invoke"}, {"name", "set_mode"}, {"args", {{"mode", 3}}}},
         "expected a string"},
        {"no kind", {{"name", "get_status"}}, "malformed page call"},
        {"unknown kind", {{"kind", "eval"}, {"name", "get_status"}}, "malformed page call"},
        {"kind not a text", {{"kind", 1}, {"name", "get_status"}}, "malformed page call"},
        {"no name", {{"kind", "invoke"}}, "malformed page call"},
        {"name not a text", {{"kind", "invoke"}, {"name", {"get_status"}}}, "malformed page call"},
        {"not an object", nlohmann::json::array({"invoke", "get_status"}), "malformed page call"},
        {"discarded JSON", nlohmann::json::parse("{", nullptr, false), "malformed page call"},
    };
    for (const Case &c : cases) {
        const Outcome outcome = route("main", c.message);
        EXPECT_TRUE(outcome.handled.empty()) << c.name;
        EXPECT_EQ(outcome.drags, 0) << c.name;
        // A rejected message is still answered, and only once.
        EXPECT_EQ(outcome.answers, 1) << c.name;
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_NE(outcome.error->find(c.error_part), std::string::npos)
            << c.name << ": " << *outcome.error;
    }
}

// Both shells hand the page call's text to one entry: the bounds first, then the routing.
TEST_F(PageCallTest, TextsBeyondTheBoundsAreRejectedBeforeRoutingAndTheNextCallIsAnswered) {
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    // A get_status call left open at its argument x, so each case can append an oversized or
    // deeply nested value and close it.
    const std::string call_start = R"({"kind":"invoke","name":"get_status","args":{"x":)";
    // The whole text must be one JSON value, so anything after the call, even a lone NUL, makes it
    // malformed.
    const std::vector<Case> cases{
        {"1 MiB", call_start + "\"" + std::string(1024 * 1024, 'x') + "\"}}",
         "page call larger than 65536 bytes"},
        {"10,000 levels", call_start + std::string(10000, '[') + std::string(10000, ']') + "}}",
         "page call nested deeper than 32 levels"},
        {"no JSON", "{\"kind\":", "malformed page call"},
        // The parser would stop at the NUL and take the call before it.
        {"NUL and more after the call",
         std::string(R"({"kind":"invoke","name":"get_status","id":4})") + '\0' + "garbage",
         "malformed page call"},
        {"NUL alone after the call",
         std::string(R"({"kind":"invoke","name":"get_status","id":4})") + '\0',
         "malformed page call"},
        {"text after the call", R"({"kind":"invoke","name":"get_status","id":4} {"id":5})",
         "malformed page call"},
    };
    // One app and window serve every case, so the final call shows that the shell still answers
    // after the rejections.
    CallLog log;
    FakeApp app(log);
    const auto window = app.add_window("main");
    int handled = 0;
    const InvokeHandler handler = [&handled](App &, Invoke &call) {
        ++handled;
        call.reply->resolve("{}");
        return true;
    };
    const std::vector<std::string> drag_windows{"main"};
    const PageRouting routing{commands_, &handler, drag_windows};
    for (const Case &c : cases) {
        auto reply = std::make_shared<FakeReply>();
        receive_page_call(app, routing, window, c.text, reply, [] {});
        EXPECT_EQ(reply->error(), c.error) << c.name;
        EXPECT_EQ(reply->answers(), 1) << c.name;
    }
    // No rejected text reached the handler.
    EXPECT_EQ(handled, 0);
    auto reply = std::make_shared<FakeReply>();
    receive_page_call(app, routing, window, R"({"kind":"invoke","name":"get_status","id":3})",
                      reply, [] {});
    EXPECT_EQ(reply->value(), "{}");
    EXPECT_EQ(handled, 1);
}

// The id that addresses the answer, found even in a call that breaks the nesting bound.
TEST(PageCallId, IsTheTopLevelIntegerUnderId) {
    // An empty id means none is found. A found id must be a top-level integer of magnitude at most
    // 2^53 - 1, written plainly or as a floating value with no fraction. When the key repeats, the
    // last value decides, so a null last value gives none.
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::int64_t> id;
    };
    // Within page_call_max_bytes an id is found even when the text breaks after it or a NUL
    // follows it. Beyond the bound only the text's end is read: the id must be the last key there,
    // named exactly id.
    const std::vector<Case> cases{
        {"first key", R"({"id":4,"kind":"invoke"})", 4},
        {"after deep arguments",
         R"({"args":)" + std::string(10000, '[') + std::string(10000, ']') + R"(,"id":12})", 12},
        {"after a text just within the bound",
         R"({"args":")" + std::string(page_call_max_bytes - 20, 'x') + R"(","id":5})", 5},
        // Beyond the bound the text is not parsed (the scan of a large one held the event loop):
        // only its end counts, where the page's channel puts the id.
        {"at the end of 1 MiB", R"({"args":")" + std::string(1024 * 1024, 'x') + R"(","id":5})", 5},
        {"negative at the end of 1 MiB",
         R"({"args":")" + std::string(1024 * 1024, 'x') + R"(","id":-5})", -5},
        {"first in 1 MiB", R"({"id":5,"args":")" + std::string(1024 * 1024, 'x') + R"("})",
         std::nullopt},
        {"at the end of 1 MiB, a text",
         R"({"args":")" + std::string(1024 * 1024, 'x') + R"(","id":"5"})", std::nullopt},
        {"at the end of 1 MiB, beyond the exact range",
         R"({"args":")" + std::string(1024 * 1024, 'x') + R"(","id":9007199254740992})",
         std::nullopt},
        {"at the end of 1 MiB, a key that only ends in id",
         R"({"args":")" + std::string(1024 * 1024, 'x') + R"(","xid":5})", std::nullopt},
        // The page's numbers hold integers exactly up to 2^53 - 1.
        {"largest exact", R"({"id":9007199254740991})", 9007199254740991},
        {"most negative exact", R"({"id":-9007199254740991})", -9007199254740991},
        {"2^53", R"({"id":9007199254740992})", std::nullopt},
        {"-2^53", R"({"id":-9007199254740992})", std::nullopt},
        {"beyond 64 bits", R"({"id":18446744073709551616})", std::nullopt},
        {"integral in floating form", R"({"id":7.0})", 7},
        {"fraction", R"({"id":2.5})", std::nullopt},
        {"large floating", R"({"id":1e300})", std::nullopt},
        {"before a NUL", std::string(R"({"id":6})") + '\0' + "garbage", 6},
        {"nested ids only", R"({"args":{"id":1},"list":[{"id":2}]})", std::nullopt},
        {"a text", R"({"id":"7"})", std::nullopt},
        {"an object", R"({"id":{"id":7}})", std::nullopt},
        {"twice, the last counts", R"({"id":1,"id":2})", 2},
        {"twice, the last not a number", R"({"id":1,"id":null})", std::nullopt},
        {"out of range", R"({"id":1e999})", std::nullopt},
        {"an array", R"([{"id":1}])", std::nullopt},
        {"a number", "3", std::nullopt},
        {"no JSON", "", std::nullopt},
        {"broken after the id", R"({"id":9,"kind":)", 9},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(page_call_id(c.text), c.id) << c.name;
    }
}

} // namespace
} // namespace quorvane::shell
