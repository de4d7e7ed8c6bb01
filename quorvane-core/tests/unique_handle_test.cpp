/*
 * Checks that unique_handle closes each valid handle once, through destruction, move assignment,
 * reset and put, and never closes the invalid value or a released one.
 */
#include "unique_handle.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quorvane {
namespace {

// Handles are small numbers; every close is recorded.
std::vector<int> closed;

struct CountedTraits {
    using type = int;
    // A handle holding -1 owns nothing, so it is never closed.
    static constexpr type invalid() noexcept { return -1; }
    static void close(type handle) noexcept { closed.push_back(handle); }
};
using Handle = unique_handle<CountedTraits>;

class UniqueHandle : public ::testing::Test {
  protected:
    // closed is shared by every test, so it is emptied before each one.
    void SetUp() override { closed.clear(); }
};

TEST_F(UniqueHandle, ClosesEachValidHandleExactlyOnce) {
    {
        Handle none;
        Handle failed(-1);
        EXPECT_FALSE(none);
        EXPECT_FALSE(failed);
        Handle first(3);
        Handle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), 3);
        Handle third(4);
        third = std::move(second); // 4 closes here, 3 moves on
        EXPECT_EQ(closed, std::vector<int>{4});
        EXPECT_EQ(third.get(), 3);
    }
    EXPECT_EQ(closed, (std::vector<int>{4, 3}));
}

TEST_F(UniqueHandle, ReleaseResetAndPut) {
    Handle handle(5);
    EXPECT_EQ(handle.release(), 5);
    EXPECT_FALSE(handle);
    handle.reset(6);
    // reset closes the previous value, so only 6 is closed here.
    handle.reset(7);
    EXPECT_EQ(closed, std::vector<int>{6});
    // An opening call that fills an out-parameter gets a closed slot.
    *handle.put() = 8;
    EXPECT_EQ(closed, (std::vector<int>{6, 7}));
    EXPECT_EQ(handle.get(), 8);
    handle.reset();
    EXPECT_EQ(closed, (std::vector<int>{6, 7, 8}));
}

} // namespace
} // namespace quorvane
