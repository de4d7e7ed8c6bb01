/*
 * Checks which notification state values notification_state_busy counts as busy: only 2, 3, 4 and
 * 7, while the rest, including -1 and 8, read as not busy.
 */
#include <gtest/gtest.h>

#include "platform/window_utilities.hpp"

namespace quorvane {
namespace {

TEST(WindowUtilities, NotificationStatesThatMeanBusy) {
    const std::pair<std::int64_t, bool> cases[] = {
        {0, false}, {1, false}, {2, true}, {3, true},  {4, true},
        {5, false}, {6, false}, {7, true}, {8, false}, {-1, false},
    };
    for (const auto &[state, busy] : cases) {
        EXPECT_EQ(notification_state_busy(state), busy) << state;
    }
}

} // namespace
} // namespace quorvane
