#pragma once
// The number of logical processors that the operating system offers.

#include <cstdint>

namespace quorvane {

// At least 1 (a system that reports none counts as one).
std::uint32_t logical_processor_count();

} // namespace quorvane
