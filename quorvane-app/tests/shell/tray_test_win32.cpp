#include <gtest/gtest.h>

#include "tray_win32.hpp"

namespace quorvane::shell {
namespace {

// The icon's callback message in both forms: a shell that refused NIM_SETVERSION sends the older
// one, and the menu must open from it as well.
TEST(TrayMenuPoint, OpensTheMenuFromEitherFormOfTheIconsMessage) {
    struct Case {
        const char *name;
        bool version_4;
        WPARAM wparam;
        LPARAM lparam;
        std::optional<POINT> expected;
    };
    const POINT pointer{700, 500};
    const auto at = [](int x, int y) { return static_cast<WPARAM>(MAKELONG(x, y)); };
    const Case cases[] = {
        {"version 4 context menu", true, at(120, 40), MAKELPARAM(WM_CONTEXTMENU, 1),
         POINT{120, 40}},
        {"version 4 on a monitor left of the first", true, at(-300, 20),
         MAKELPARAM(WM_CONTEXTMENU, 1), POINT{-300, 20}},
        {"version 4 button up", true, at(120, 40), MAKELPARAM(WM_RBUTTONUP, 1), std::nullopt},
        {"older form right button up", false, 1, WM_RBUTTONUP, pointer},
        {"older form left button up", false, 1, WM_LBUTTONUP, std::nullopt},
        {"older form mouse move", false, 1, WM_MOUSEMOVE, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto point = tray_menu_point(c.version_4, c.wparam, c.lparam, pointer);
        ASSERT_EQ(point.has_value(), c.expected.has_value()) << c.name;
        if (point) {
            EXPECT_EQ(point->x, c.expected->x) << c.name;
            EXPECT_EQ(point->y, c.expected->y) << c.name;
        }
    }
}

} // namespace
} // namespace quorvane::shell
