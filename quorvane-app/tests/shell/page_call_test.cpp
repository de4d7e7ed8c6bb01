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
    struct Outcome {
        std::optional<std::string> value;
        std::optional<std::string> error;
        int answers = 0;
        int drags = 0;
        std::vector<std::string> handled; // "command args window"
    };

    Outcome route(const std::string &window_label, const nlohmann::json &message) {
        CallLog log;
        FakeApp app(log);
        std::shared_ptr<Window> window;
        if (!window_label.empty()) {
            window = app.add_window(window_label);
        }
        Outcome outcome;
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
        const PageRouting routing{commands_, &handler, drag_windows};
        auto reply = std::make_shared<FakeReply>();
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
    EXPECT_EQ(main.value, "null");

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
    EXPECT_EQ(status.handled, std::vector<std::string>{"get_status {} main"});
    EXPECT_EQ(status.value, R"({"tier":"Easy"})");
    EXPECT_EQ(status.answers, 1);

    // A known command that the handler does not answer is rejected by the shell.
    const Outcome unhandled = route(
        "main", {{"kind", "invoke"}, {"name", "set_mode"}, {"args", {{"mode", "taskbar"}}}});
    EXPECT_EQ(unhandled.handled, std::vector<std::string>{R"(set_mode {"mode":"taskbar"} main)"});
    EXPECT_EQ(unhandled.error, "command set_mode not found");
}

TEST_F(PageCallTest, RejectsWhatTheHandlerMustNeverSee) {
    struct Case {
        std::string name;
        nlohmann::json message;
        std::string error_part;
    };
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
        EXPECT_EQ(outcome.answers, 1) << c.name;
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_NE(outcome.error->find(c.error_part), std::string::npos)
            << c.name << ": " << *outcome.error;
    }
}

} // namespace
} // namespace quorvane::shell
