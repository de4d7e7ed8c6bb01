/*
 * Checks that sort_highest_first with total_order_key orders floats by IEEE total order, highest
 * first, and keeps equal keys in input order.
 */
#include "total_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

TEST(TotalOrder, HighestFirstStableUnderIeeeTotalOrder) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // (figure, original position)
    std::vector<std::pair<float, int>> items = {
        {-0.0F, 0}, {1.0F, 1}, {0.0F, 2}, {-inf, 3},  {nan, 4},
        {1.0F, 5},  {-nan, 6}, {inf, 7},  {-2.5F, 8}, {-0.0F, 9},
    };
    sort_highest_first(items, [](const auto &item) { return total_order_key(item.first); });
    std::vector<int> order;
    for (const auto &item : items) {
        order.push_back(item.second);
    }
    // Positive NaN tops infinity and negative NaN comes last. +0 sorts above -0. The equal 1.0s
    // and the equal -0s keep their input order.
    EXPECT_EQ(order, (std::vector<int>{4, 7, 1, 5, 2, 0, 9, 8, 3, 6}));
}

} // namespace
} // namespace quorvane
