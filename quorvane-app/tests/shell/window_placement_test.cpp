#include <gtest/gtest.h>

#include "window_placement.hpp"

namespace quorvane::shell {
namespace {

// A 900 x 588 window against a 1280 x 800 screen whose taskbar takes 40 pixels at the top.
TEST(InsideWorkArea, TheWindowMovesOnlyAsFarAsItMust) {
    constexpr ScreenRect work{0, 40, 1280, 800};
    struct Case {
        const char *name;
        ScreenPoint at;
        ScreenPoint placed;
    };
    const Case cases[] = {
        {"inside already", {100, 100}, {100, 100}},
        {"at the area's corner", {0, 40}, {0, 40}},
        {"under the taskbar", {0, 0}, {0, 40}},
        {"off the left edge", {-50, 100}, {0, 100}},
        {"past the right edge", {500, 100}, {380, 100}},
        {"past the bottom edge", {100, 300}, {100, 212}},
        {"past the bottom-right corner", {1200, 780}, {380, 212}},
        {"far off above and left", {-5000, -5000}, {0, 40}},
    };
    for (const Case &c : cases) {
        const ScreenRect window{c.at.x, c.at.y, c.at.x + 900, c.at.y + 588};
        EXPECT_EQ(inside_work_area(window, work), c.placed) << c.name;
    }
}

TEST(InsideWorkArea, AWindowLargerThanTheAreaStartsAtItsEdges) {
    // 150 % of 900 x 588 on a 1280 x 800 screen.
    constexpr ScreenRect work{0, 0, 1280, 800};
    EXPECT_EQ(inside_work_area({200, 100, 1550, 982}, work), (ScreenPoint{0, 0}));
    // Wider only: the height still fits and stays where it was.
    EXPECT_EQ(inside_work_area({200, 100, 1550, 300}, work), (ScreenPoint{0, 100}));
    // A work area on a second monitor to the left, its left edge negative.
    EXPECT_EQ(inside_work_area({-100, 50, 800, 638}, {-1920, 0, 0, 1040}), (ScreenPoint{-900, 50}));
}

} // namespace
} // namespace quorvane::shell
