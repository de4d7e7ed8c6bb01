#include "regular_file.hpp"

#include <windows.h>

#include <algorithm>

#include "handles/handle_traits_win32.hpp"

namespace quorvane {

std::optional<std::string> read_regular_file(const std::filesystem::path &path, std::size_t limit) {
    const UniqueFileHandle file(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::nullopt;
    // A pipe or a character device (NUL, CON) is no disk file.
    LARGE_INTEGER size{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size) ||
        size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit) {
        return std::nullopt;
    }
    // One byte past the limit tells a file that grew since the size was taken.
    std::string bytes(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        DWORD got = 0;
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1 << 20));
        if (!ReadFile(file.get(), bytes.data() + filled, want, &got, nullptr))
            return std::nullopt;
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > limit)
        return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

} // namespace quorvane
