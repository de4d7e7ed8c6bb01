#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_main.hpp"
#include "support/child_process.hpp"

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

TEST(HelperProcess, SetupAndTeardownExitCodes) {
    // Set-up and tear-down are not built in: both end as an unregistered service does.
    for (const char *option : {"--setup", "--teardown"}) {
        const auto result = testing::run_child(SERVICE_UNDER_TEST, {"--probe-power", option});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exit_code, setup_service_not_registered) << option;
        EXPECT_TRUE(result->output.empty()) << option;
    }
}

} // namespace
} // namespace quorvane
