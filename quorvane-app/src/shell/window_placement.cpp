/*
 * Gives the top-left corner that shifts a window into the work area, one axis at a time.
 */
#include "window_placement.hpp"

#include <algorithm>

namespace quorvane::shell {
namespace {

int inside(int start, int length, int area_start, int area_end) {
    // Clamps the start into the area. Example: start 1800, length 300, area 0..1920 gives
    // min(1800, 1620) = 1620. With length 2000, min gives -80 and max lifts it to 0.
    return std::max(area_start, std::min(start, area_end - length));
}

} // namespace

ScreenPoint inside_work_area(const ScreenRect &window, const ScreenRect &work_area) {
    return ScreenPoint{
        .x = inside(window.left, window.right - window.left, work_area.left, work_area.right),
        .y = inside(window.top, window.bottom - window.top, work_area.top, work_area.bottom),
    };
}

} // namespace quorvane::shell
