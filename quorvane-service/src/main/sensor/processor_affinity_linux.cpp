/*
 * Pins the calling thread through pthread affinity sets, converting them to and from a 64-bit
 * mask. This lets ThreadAffinity keep the same previous-mask state as the Windows form. Processors
 * numbered 64 and up can be neither pinned nor restored.
 */
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "sensor/processor_affinity.hpp"

namespace quorvane {
namespace {

// The first 64 processors of a set as a mask, the form the Windows call speaks.
std::uint64_t set_to_mask(const cpu_set_t &set) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i) {
        if (CPU_ISSET(i, &set)) {
            mask |= 1ULL << i;
        }
    }
    return mask;
}

bool apply_mask(std::uint64_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned i = 0; i < 64; ++i) {
        if ((mask & (1ULL << i)) != 0) {
            CPU_SET(i, &set);
        }
    }
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

} // namespace

bool ThreadAffinity::pin(std::uint32_t index) {
    if (index >= 64) {
        return false;
    }
    cpu_set_t current;
    CPU_ZERO(&current);
    if (pthread_getaffinity_np(pthread_self(), sizeof(current), &current) != 0) {
        return false;
    }
    const std::uint64_t previous = set_to_mask(current);
    // An empty previous mask could not be restored, so it counts as failure. previous_ is only
    // replaced once the new pin took effect.
    if (previous == 0 || !apply_mask(1ULL << index)) {
        return false;
    }
    previous_ = previous;
    return true;
}

std::uint32_t ThreadAffinity::current_processor() {
    const int cpu = sched_getcpu();
    // UINT32_MAX stands for an unknown processor when sched_getcpu fails.
    return cpu < 0 ? UINT32_MAX : static_cast<std::uint32_t>(cpu);
}

void ThreadAffinity::restore() {
    if (previous_) {
        apply_mask(*previous_);
        previous_.reset();
    }
}

std::uint32_t system_processor_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // Zero when sysconf reports an error.
    return count > 0 ? static_cast<std::uint32_t>(count) : 0;
}

} // namespace quorvane
