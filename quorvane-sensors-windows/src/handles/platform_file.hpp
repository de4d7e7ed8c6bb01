#pragma once
// A file, pipe or socket of the platform held by platform-free code: a descriptor on Linux, a
// HANDLE on Windows, carried as a number.

#include <cstddef>
#include <cstdint>
#include <span>

#include "unique_handle.hpp"

namespace quorvane {

struct PlatformFileTraits {
    using type = std::intptr_t;
    static constexpr type invalid() noexcept { return -1; } // also INVALID_HANDLE_VALUE
    static void close(type handle) noexcept;
};
using UniquePlatformFile = unique_handle<PlatformFileTraits>;

// Writes every byte to the open file; false when a write fails or writes nothing.
bool write_all(PlatformFileTraits::type file, std::span<const std::byte> bytes);

} // namespace quorvane
