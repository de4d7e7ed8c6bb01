/*
 * Takes GetSystemInfo's processor count, giving 1 whenever it reports zero.
 */
#include "processor_count.hpp"

#include <windows.h>

namespace quorvane {

std::uint32_t logical_processor_count() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

} // namespace quorvane
