#pragma once
// Where a window goes so that all of it lies inside the work area of its monitor (the screen
// without the taskbar and other bars docked at its edges).

namespace quorvane::shell {

// A rectangle on the screen in physical pixels; right and bottom lie just outside it.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint &) const = default;
};

// The top-left corner that moves the window as little as possible to lie wholly inside the work
// area; along a side where the window is larger than the area, it starts at the area's edge.
ScreenPoint inside_work_area(const ScreenRect &window, const ScreenRect &work_area);

} // namespace quorvane::shell
