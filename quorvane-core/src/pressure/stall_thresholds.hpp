#pragma once
// The stall figures from which the machine is braced and strained: the tier candidate, the
// attribution's choice of the resource under pressure and the page's stall bars all judge by
// these. Keep each a plain number on one line: the build fills them into the page
// (quorvane-app/tools/fill_page_settings.cmake).

namespace quorvane {

inline constexpr float braced_stall = 0.4F;
inline constexpr float strained_stall = 0.8F;

} // namespace quorvane
