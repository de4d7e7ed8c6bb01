/*
 * Tests the two checks on a page call. check_invoke accepts a call only when its name matches a
 * declared command exactly and each declared argument is present as a string inside an object;
 * extra keys are tolerated. parse_page_call refuses text longer than page_call_max_bytes or nested
 * deeper than page_call_max_depth, each with its own message. It refuses anything that is not JSON
 * as malformed.
 */
#include <gtest/gtest.h>

#include "shell.hpp"

namespace quorvane::shell {
namespace {

TEST(CheckInvoke, UnknownCommandsAndTextArguments) {
    const std::vector<CommandSpec> commands{{"get_status", {}}, {"set_mode", {"mode"}}};
    struct Case {
        std::string command;
        nlohmann::json args;
        bool accepted;
    };
    // An empty string still counts as a text argument, while null, a number, an array, an array of
    // args or a bare string do not, and names are case-sensitive.
    const std::vector<Case> cases{
        {"get_status", nlohmann::json::object(), true},
        {"get_status", {{"extra", 1}}, true},
        {"set_mode", {{"mode", "taskbar"}}, true},
        {"set_mode", {{"mode", ""}}, true},
        {"set_mode", nlohmann::json::object(), false},
        {"set_mode", {{"mode", nullptr}}, false},
        {"set_mode", {{"mode", 1}}, false},
        {"set_mode", {{"mode", {"taskbar"}}}, false},
        {"set_mode", nlohmann::json::array({"taskbar"}), false},
        {"set_mode", "taskbar", false},
        {"GET_STATUS", nlohmann::json::object(), false},
        {"open_shell", nlohmann::json::object(), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(check_invoke(commands, c.command, c.args).has_value(), c.accepted)
            << c.command << " " << c.args.dump();
    }
    // The rejection message of an unknown command names that command.
    const auto unknown = check_invoke(commands, "open_shell", nlohmann::json::object());
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("open_shell"), std::string::npos);
}

// nested(2) is "[[]]": depth levels of empty arrays, opened and then closed.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParsePageCall, DepthAndSizeAreBoundedBeforeParsing) {
    // Brackets, an escaped quote and an escaped backslash inside a text.
    const std::string in_text = R"({"args":{"a":"[[{\"[\\","b":[]}})";
    // A hundred depth-two arrays side by side in one outer array stay at depth three, so depth is
    // the deepest path, not a running total.
    std::string siblings = "[";
    for (int i = 0; i < 100; ++i) {
        siblings += i == 0 ? "[[]]" : ",[[]]";
    }
    siblings += "]";
    const std::string frame_start = R"({"a":")";
    const std::string frame_end = R"("})";
    // The filler brings the whole text to exactly page_call_max_bytes; one more 'x' makes it one
    // byte over.
    const std::string filler(page_call_max_bytes - frame_start.size() - frame_end.size(), 'x');
    const std::string too_deep = "page call nested deeper than 32 levels";
    struct Case {
        const char *name;
        std::string text;
        std::string rejection; // empty: parsed
    };
    const std::vector<Case> cases = {
        {"a call", R"({"kind":"invoke","name":"get_status","args":{}})", ""},
        {"at the depth bound", nested(page_call_max_depth), ""},
        {"one level deeper", nested(page_call_max_depth + 1), too_deep},
        {"ten thousand levels", nested(10'000), too_deep},
        {"unclosed levels", std::string(10'000, '{'), too_deep},
        {"brackets inside texts do not count", in_text, ""},
        {"siblings do not add up", siblings, ""},
        {"at the size bound", frame_start + filler + frame_end, ""},
        {"one byte larger", frame_start + filler + "x" + frame_end,
         "page call larger than 65536 bytes"},
        {"no JSON", "{", "malformed page call"},
        {"nothing", "", "malformed page call"},
    };
    for (const Case &c : cases) {
        const auto parsed = parse_page_call(c.text);
        // An accepted text compares as the empty string, so each case checks both success and the
        // exact rejection message.
        EXPECT_EQ(parsed ? std::string() : parsed.error(), c.rejection) << c.name;
    }
    EXPECT_EQ(parse_page_call(in_text)->at("args").at("a"), R"([[{"[\)");
}

} // namespace
} // namespace quorvane::shell
