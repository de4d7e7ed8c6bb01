/*
 * Adapts the portable file handle to Linux descriptors: the integer is narrowed back to a
 * descriptor for close and write, and write_all loops until every byte has been written.
 */
#include "handles/platform_file.hpp"

#include <cerrno>

#include <unistd.h>

namespace quorvane {

void PlatformFileTraits::close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

bool write_all(PlatformFileTraits::type file, std::span<const std::byte> bytes) {
    const int fd = static_cast<int>(file);
    std::size_t written = 0;
    // Each pass writes what is left. A short write, such as 100 of 300 bytes, moves the offset to
    // 100 and tries again with the other 200.
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A write interrupted by a signal before it wrote anything is retried rather than counted
        // as a failure.
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write is a failure, so a file that accepts nothing cannot keep the loop
        // turning forever.
        if (put <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace quorvane
