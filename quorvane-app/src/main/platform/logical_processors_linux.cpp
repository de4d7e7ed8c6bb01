/*
 * Reads the online processor count from sysconf. A failure (-1) or a report of 0 gives 0, and a
 * value above the uint32 range is clamped to its maximum.
 */
#include "platform/logical_processors.hpp"

#include <unistd.h>

#include <limits>

namespace quorvane {

std::uint32_t reported_logical_processors() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online <= 0) {
        return 0;
    }
    if (online > static_cast<long>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(online);
}

} // namespace quorvane
