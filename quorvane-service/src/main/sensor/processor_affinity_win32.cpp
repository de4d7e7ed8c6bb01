/*
 * Pins the calling thread with SetThreadAffinityMask, which returns the mask it replaced; that
 * mask is kept in previous_ for restore.
 */
#include <windows.h>

#include "sensor/processor_affinity.hpp"

namespace quorvane {

bool ThreadAffinity::pin(std::uint32_t index) {
    if (index >= 64) {
        return false;
    }
    const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << index);
    // A zero return means the call failed, and the earlier previous_ is kept.
    if (previous == 0) {
        return false;
    }
    previous_ = previous;
    return true;
}

std::uint32_t ThreadAffinity::current_processor() { return GetCurrentProcessorNumber(); }

void ThreadAffinity::restore() {
    if (previous_) {
        SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(*previous_));
        previous_.reset();
    }
}

std::uint32_t system_processor_count() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

} // namespace quorvane
