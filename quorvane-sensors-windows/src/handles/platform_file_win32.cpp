/*
 * Adapts the portable file handle to Windows: the integer is cast back to a HANDLE, and write_all
 * writes in bounded pieces until every byte has been written.
 */
#include "handles/platform_file.hpp"

#include <windows.h>

#include <algorithm>

namespace quorvane {

void PlatformFileTraits::close(std::intptr_t handle) noexcept {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool write_all(PlatformFileTraits::type handle, std::span<const std::byte> bytes) {
    const HANDLE file = reinterpret_cast<HANDLE>(handle);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile takes a DWORD length, so each piece is capped at 1 MiB. For example, 3.5 MiB
        // goes out in four calls: three of 1 MiB and one of 0.5 MiB.
        const DWORD piece =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        DWORD put = 0;
        // A reported success that moved no bytes is a failure, so the loop cannot spin without
        // progress.
        if (!WriteFile(file, bytes.data() + written, piece, &put, nullptr) || put == 0) {
            return false;
        }
        written += put;
    }
    return true;
}

} // namespace quorvane
