// The helper's modes run as root on a caller's behalf: each starts from the fixed environment,
// so no variable of the caller's reaches the code it runs or loads. (Service mode under systemd
// keeps the unit's INVOCATION_ID and RUNTIME_DIRECTORY: the end-to-end service tests rely on
// them.)

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/test_environment.hpp"

namespace quorvane {
namespace {

TEST(ModeEnvironment, TheProbeSeesTheFixedEnvironmentAlone) {
    const testing::FakeFramework fake("log-environment\n");
    const testing::ScopedEnvironment unit_path("SYSTEMD_UNIT_PATH", "/home/someone/units");
    const testing::ScopedEnvironment path("PATH", "/home/someone/bin");
    const auto result = testing::run_child(SERVICE_UNDER_TEST, {"--probe-power"});
    ASSERT_TRUE(result);
    const std::vector<std::string> log = fake.log();
    ASSERT_GE(log.size(), 2U);
    EXPECT_EQ(log[1], "environment PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8");
}

} // namespace
} // namespace quorvane
