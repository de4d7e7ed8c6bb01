/*
 * Supplies this machine's counts by wrapping GetLogicalProcessorInformationEx as the query that
 * core_counts calls twice.
 */
#include "core_counts.hpp"

#include <windows.h>

#include <cstddef>

namespace quorvane {

// The record walk reads these offsets from the raw bytes.
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Size) == 4);
// Processor at 8 plus GroupCount at 22 and GroupMask at 24 give the offsets 30 and 32 that the
// record walk uses.
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor) == 8);
static_assert(offsetof(PROCESSOR_RELATIONSHIP, GroupCount) == 22);
static_assert(offsetof(PROCESSOR_RELATIONSHIP, GroupMask) == 24);
static_assert(sizeof(GROUP_AFFINITY) == 16);

std::optional<CoreCounts> core_counts() {
    return core_counts([](std::byte *buffer, std::uint32_t &length) {
        // The length carries the buffer's capacity in and the bytes needed or written out; with a
        // null buffer the call fails but still reports the needed length.
        DWORD returned = length;
        const BOOL ok = GetLogicalProcessorInformationEx(
            RelationProcessorCore,
            reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer), &returned);
        length = returned;
        return ok != FALSE;
    });
}

} // namespace quorvane
