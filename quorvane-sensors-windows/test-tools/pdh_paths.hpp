#pragma once
// Windows' English names of the eight counters, in the application's field order: the paths the
// stand-in pdh.dll knows and the counter tests expect. Written out here rather than taken from
// the application, so that a path the application misspells is refused as Windows would refuse
// it.

#include <array>
#include <string_view>

namespace quorvane::testing {

inline constexpr std::array<std::string_view, 8> pdh_paths = {
    "\\Processor Information(_Total)\\% Processor Performance",
    "\\Processor Information(_Total)\\Processor Frequency",
    "\\Processor Information(_Total)\\% Processor Time",
    "\\System\\Processor Queue Length",
    "\\Memory\\Pages Input/sec",
    "\\Memory\\Available MBytes",
    "\\PhysicalDisk(_Total)\\Avg. Disk sec/Transfer",
    "\\PhysicalDisk(_Total)\\Current Disk Queue Length",
};

} // namespace quorvane::testing
