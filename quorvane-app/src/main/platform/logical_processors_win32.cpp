/*
 * Passes on GetSystemInfo's processor count as it stands, 0 included.
 */
#include "platform/logical_processors.hpp"

#include <windows.h>

namespace quorvane {

std::uint32_t reported_logical_processors() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

} // namespace quorvane
