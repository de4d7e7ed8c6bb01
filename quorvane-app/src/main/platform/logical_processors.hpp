#pragma once
// How many logical processors the system reports.

#include <cstdint>

namespace quorvane {

// The system's answer as it stands; 0 when it gives none.
std::uint32_t reported_logical_processors();

// The reported count, or 1 when the system reports 0: every rate divides by it.
std::uint32_t logical_processor_count(std::uint32_t reported);

} // namespace quorvane
