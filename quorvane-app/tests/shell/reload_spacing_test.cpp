#include <gtest/gtest.h>

#include <optional>

#include "cadences.hpp"
#include "reload_spacing.hpp"

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;

// A renderer that ends again within 10 s of the last reload is reloaded at the end of those
// 10 s, not at once; one whose reload already waits adds nothing.
TEST(ReloadSpacing, AReloadSoonAfterTheLastWaitsForTheEndOfTheSettleTime) {
    const ReloadSpacing::Time start{};
    struct Case {
        const char *name;
        std::optional<std::chrono::milliseconds> last_reload;
        bool waiting;
        std::chrono::milliseconds ended;
        ReloadWhen when;
        std::chrono::milliseconds wait;
    };
    const Case cases[] = {
        {"never reloaded", std::nullopt, false, 0s, ReloadWhen::Now, 0ms},
        {"3 s after a reload", 0s, false, 3s, ReloadWhen::Later, 7s},
        {"at once after a reload", 0s, false, 0s, ReloadWhen::Later, 10s},
        {"just before the end", 0s, false, 10s - 1ms, ReloadWhen::Later, 1ms},
        {"at the end of the settle time", 0s, false, 10s, ReloadWhen::Now, 0ms},
        {"long after", 0s, false, 5min, ReloadWhen::Now, 0ms},
        {"a reload already waits", 0s, true, 4s, ReloadWhen::AlreadyWaiting, 0ms},
        {"a reload waits, never reloaded", std::nullopt, true, 0s, ReloadWhen::AlreadyWaiting, 0ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReloadSpacing spacing;
        if (c.last_reload) {
            spacing.reloaded(start + *c.last_reload);
        }
        if (c.waiting) {
            spacing.put_off();
        }
        const ReloadStep step = spacing.renderer_ended(start + c.ended);
        EXPECT_EQ(step.when, c.when);
        if (c.when == ReloadWhen::Later) {
            EXPECT_EQ(step.wait, c.wait);
        }
    }
}

// The put-off reload is done once when its time comes, and goes with a page that goes.
TEST(ReloadSpacing, APutOffReloadIsDueOnceAndCancelledWithThePage) {
    ReloadSpacing spacing;
    EXPECT_FALSE(spacing.take_due()) << "due without being put off";
    spacing.put_off();
    EXPECT_TRUE(spacing.take_due());
    EXPECT_FALSE(spacing.take_due()) << "due twice";

    spacing.reloaded(ReloadSpacing::Time{});
    spacing.put_off();
    EXPECT_TRUE(spacing.cancel());
    EXPECT_FALSE(spacing.take_due()) << "a cancelled reload came due";
    EXPECT_FALSE(spacing.cancel());
    EXPECT_EQ(spacing.renderer_ended(ReloadSpacing::Time{} + cadences::reload_settle).when,
              ReloadWhen::Now);
}

} // namespace
} // namespace quorvane::shell
