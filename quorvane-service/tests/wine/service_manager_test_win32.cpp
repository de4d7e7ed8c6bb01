// The helper under the system's own service manager (Wine's, in the test prefix): registered and
// started as set-up does it, seen running by the application's query, publishing the record that
// the application's reader reads, and removed by "--teardown".

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "helper/helper_launch.hpp"
#include "setup/service_setup.hpp"
#include "support/child_process.hpp"
#include "support/record_waits.hpp"
#include "support/test_environment.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()> &check, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Whatever the test did, no helper service and no installed copy stay behind.
struct HelperRemoval {
    HelperRemoval() = default;
    HelperRemoval(const HelperRemoval &) = delete;
    HelperRemoval &operator=(const HelperRemoval &) = delete;
    ~HelperRemoval() { (void)teardown(); }
};

// The system's answer to opening the helper service for a status query.
std::uint32_t open_error() {
    const auto manager = open_service_manager(manager_connect_right);
    if (!manager) {
        return manager.error();
    }
    const auto service = open_helper_service(*manager, service_query_status_right);
    return service ? ERROR_SUCCESS : service.error();
}

TEST(WineServiceManager, TheRegisteredHelperRunsAndPublishesUntilTeardownRemovesIt) {
    // Where the service looks for it: it gets the service manager's environment, not this test's.
    const testing::FakeFramework framework(testing::service_registers);
    const HelperRemoval removal;
    ASSERT_EQ(open_error(), static_cast<std::uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST));

    // The set-up's service part, with the helper built for tests as the copy to install.
    SetupPlatform platform = platform_setup();
    platform.helper_path = [] {
        return std::expected<std::filesystem::path, SetupError>(
            testing::build_path(SERVICE_UNDER_TEST));
    };
    const auto registered = register_helper_service(platform);
    ASSERT_TRUE(registered.has_value()) << static_cast<int>(registered.error());
    EXPECT_TRUE(std::filesystem::exists(installed_helper_path()));
    ASSERT_TRUE(eventually(helper_running, 10s));

    const auto view = testing::open_when_created(10s);
    ASSERT_TRUE(view);
    const HelperReading first = testing::next_record(*view, 0, 10s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->layout_version, 4U);
    EXPECT_EQ(first->helper_revision, 5U);
    EXPECT_EQ(first->package_celsius, 65.0F);
    const HelperReading second = testing::next_record(*view, first->published_ms, 10s);
    ASSERT_TRUE(second);
    EXPECT_GE(second->published_ms - first->published_ms, 1500U);
    EXPECT_EQ(second->sequence, first->sequence + 2);
    testing::expect_zones_of_service_registers(*second);

    const auto down = testing::run_child(SERVICE_UNDER_TEST, {"--teardown"});
    ASSERT_TRUE(down);
    EXPECT_EQ(down->exit_code, 0);
    EXPECT_FALSE(helper_running());
    EXPECT_TRUE(eventually(
        [] { return open_error() == static_cast<std::uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST); },
        10s));
    EXPECT_FALSE(std::filesystem::exists(installed_helper_path()));
    // The stopped service publishes no more; its last record stays readable through the view.
    const HelperReading last = read_shared_record(*view);
    ASSERT_TRUE(last);
    std::this_thread::sleep_for(2s);
    const HelperReading later = read_shared_record(*view);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->published_ms, last->published_ms);
}

} // namespace
} // namespace quorvane
