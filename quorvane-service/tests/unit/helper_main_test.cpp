#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helper_main.hpp"
#include "support/child_process.hpp"
#include "support/test_environment.hpp"

namespace quorvane {
namespace {

TEST(ModeChoice, OptionsAnywhereWithTheirPrecedence) {
    using Args = std::vector<std::optional<std::string>>;
    struct Case {
        Args arguments;
        HelperMode expected;
    };
    const std::string program = "quorvane-service";
    const Case cases[] = {
        {{program}, HelperMode::Service},
        {{program, "--setup"}, HelperMode::Setup},
        {{program, "a", "b", "--setup", "c"}, HelperMode::Setup},
        {{program, "--teardown", "--setup"}, HelperMode::Setup},
        {{program, "--probe-power", "--teardown"}, HelperMode::Teardown},
        {{program, "--probe-power"}, HelperMode::ProbePower},
        {{program, "--Setup"}, HelperMode::Service},
        {{program, "--setup=1"}, HelperMode::Service},
        {{program, " --setup"}, HelperMode::Service},
        {{program, "-setup"}, HelperMode::Service},
        {{program, std::nullopt, "--probe-power"}, HelperMode::ProbePower},
        {{program, std::nullopt}, HelperMode::Service},
        // The program path is part of the list.
        {{"--teardown"}, HelperMode::Teardown},
        {{}, HelperMode::Service},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(choose_mode(c.arguments), c.expected)
            << (c.arguments.size() > 1 && c.arguments[1] ? *c.arguments[1] : "");
    }
}

// Set-up fetches the driver installer from the network, so its exit codes are tested through
// run_setup with fakes; tear-down runs here whole.
TEST(HelperProcess, TeardownEndsWithZero) {
    // On Linux tear-down would stop and delete a real helper unit of this machine.
    if (std::filesystem::exists("/etc/systemd/system/quorvane-helper.service")) {
        GTEST_SKIP() << "a helper service is installed on this machine";
    }
    const auto result = testing::run_child(SERVICE_UNDER_TEST, {"--probe-power", "--teardown"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_TRUE(result->output.empty());
}

} // namespace
} // namespace quorvane
