#include <gtest/gtest.h>

#include <vector>

#include "cadences.hpp"
#include "page_rebuilds.hpp"

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;

// Five rebuilds in a row are allowed, a sixth is not while the first is still in the ten minutes'
// window, and a refusal is not counted: once the first has left the window, one more may come.
TEST(RebuildBudget, AllowsFiveWithinTenMinutesAndOneMoreOnceTheFirstHasLeftThem) {
    const SteadyTime start{};
    constexpr std::chrono::milliseconds window = 10min;
    struct Request {
        std::chrono::milliseconds at;
        bool allowed;
    };
    struct Case {
        const char *name;
        std::vector<Request> after_five; // the five at 0, 1, 2, 3 and 4 s
    };
    const Case cases[] = {
        {"a sixth at once", {{5s, false}}},
        {"a sixth just inside the window", {{window - 1ms, false}}},
        {"a sixth once the first has left the window", {{window, true}}},
        {"refusals meanwhile are not counted", {{5s, false}, {6s, false}, {window, true}}},
        {"then the window is full again", {{window, true}, {window + 500ms, false}}},
        {"the second leaves the window too", {{window, true}, {window + 1s, true}}},
        {"long after", {{3 * window, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RebuildBudget budget;
        for (int taken = 0; taken < 5; ++taken) {
            ASSERT_TRUE(budget.take(start + std::chrono::seconds(taken))) << taken;
        }
        for (const Request &request : c.after_five) {
            EXPECT_EQ(budget.take(start + request.at), request.allowed) << request.at.count();
        }
    }
}

// The text names the window as the constant holds it, in the unit that suits it.
TEST(RebuildBudget, TheGivingUpTextIsMadeFromTheWindow) {
    const std::string text = RebuildBudget::spent_text();
    EXPECT_TRUE(text.starts_with("the WebView2 runtime kept ending: its page was built anew 5 "
                                 "times within "))
        << text;
    EXPECT_TRUE(text.ends_with(" within " + duration_words(cadences::rebuild_window))) << text;
}

TEST(DurationWords, WholeMinutesInMinutesElseSeconds) {
    const std::pair<std::chrono::seconds, const char *> cases[] = {
        {10min, "10 minutes"}, {1min, "1 minute"},  {2min, "2 minutes"},
        {90s, "90 seconds"},   {10s, "10 seconds"}, {1s, "1 second"},
        {0s, "0 seconds"},     {61s, "61 seconds"}, {60min, "60 minutes"},
    };
    for (const auto &[span, words] : cases) {
        EXPECT_EQ(duration_words(span), words) << span.count();
    }
}

// One rebuild's attempts within its 30 s: pauses of 1, 2, 4 and 8 s, then 8 s again, and no
// attempt that would start at or past the deadline.
TEST(NextRebuildAttempt, PausesDoubleFromOneSecondUpToEightWithinTheDeadline) {
    const SteadyTime start{};
    const SteadyTime deadline = start + 30s;
    struct Case {
        const char *name;
        std::size_t failed;
        std::chrono::milliseconds now;
        std::optional<std::chrono::milliseconds> next;
    };
    const Case cases[] = {
        {"after the first", 1, 0s, 1s},
        {"after the second", 2, 1s, 3s},
        {"after the third", 3, 3s, 7s},
        {"after the fourth", 4, 7s, 15s},
        {"after the fifth: no longer than the longest", 5, 15s, 23s},
        {"after many", 40, 15s, 23s},
        {"an attempt that took long", 2, 10s, 12s},
        {"it would start past the deadline", 6, 23s, std::nullopt},
        {"it would start at the deadline", 1, 29s, std::nullopt},
        {"just before the deadline", 1, 29s - 1ms, 30s - 1ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto next = next_rebuild_attempt(c.failed, start + c.now, deadline);
        ASSERT_EQ(next.has_value(), c.next.has_value());
        if (next) {
            EXPECT_EQ(*next - start, *c.next);
        }
    }
}

} // namespace
} // namespace quorvane::shell
