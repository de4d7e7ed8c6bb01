/*
 * Counts online processors through sysconf, giving 1 when the call fails or reports none.
 */
#include "processor_count.hpp"

#include <unistd.h>

namespace quorvane {

std::uint32_t logical_processor_count() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::uint32_t>(online) : 1;
}

} // namespace quorvane
