#include "regular_file.hpp"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "handles/handle_traits_win32.hpp"
#include "handles/platform_file.hpp"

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

NewFile write_new_file(const std::filesystem::path &path, std::string_view bytes) {
    // CREATE_NEW fails on any entry; FILE_FLAG_OPEN_REPARSE_POINT keeps a link from being
    // followed even where that did not hold. The file takes the folder's access list.
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!file) {
        // A folder under the name answers access denied, not that the name exists.
        const DWORD error = GetLastError();
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        return taken ? NewFile::taken : NewFile::failed;
    }
    const bool written =
        write_all(reinterpret_cast<std::intptr_t>(file.get()), std::as_bytes(std::span(bytes))) &&
        FlushFileBuffers(file.get());
    // Closed before the rename, which an open handle without delete sharing would refuse.
    file.reset();
    if (written)
        return NewFile::written;
    DeleteFileW(path.c_str());
    return NewFile::failed;
}

// The local application data folder is the user's own, where nobody else may write, so a regular
// file there is the user's. Deleting a name never touches what a link leads to.
bool remove_own_regular_file(const std::filesystem::path &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return false;
    return DeleteFileW(path.c_str()) != 0;
}

bool rename_over(const std::filesystem::path &from, const std::filesystem::path &to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace quorvane
