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
    const auto unknown = check_invoke(commands, "open_shell", nlohmann::json::object());
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("open_shell"), std::string::npos);
}

} // namespace
} // namespace quorvane::shell
