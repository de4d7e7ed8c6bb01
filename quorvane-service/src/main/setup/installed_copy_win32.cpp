// Program Files carries a protected access list, so only administrators can change anything on
// the way; what remains is that none of them planted a link there. Every folder and the earlier
// copy are opened with FILE_FLAG_OPEN_REPARSE_POINT, so the check sees the link itself, never
// what it points to.

#include "setup/installed_copy.hpp"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "handles/handle_traits_win32.hpp"
#include "setup/installer_file.hpp"

namespace quorvane {
namespace {

constexpr wchar_t new_copy_suffix[] = L".new";
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD no_link = FILE_FLAG_OPEN_REPARSE_POINT;

enum class Entry { Missing, Folder, File, Other };

// What stands at the path itself, a link counting as Other; the handle stays open when asked.
Entry entry_at(const std::filesystem::path &path, DWORD access, UniqueFileHandle *kept = nullptr) {
    UniqueFileHandle handle(CreateFileW(path.c_str(), access, share_all, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | no_link, nullptr));
    if (!handle) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Entry::Missing
                                                                              : Entry::Other;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Entry::Other;
    }
    if (kept != nullptr) {
        *kept = std::move(handle);
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Entry::Folder : Entry::File;
}

// Each folder from the root down: a real folder, or missing (made when `create` asks for it).
bool folders_trusted(const std::filesystem::path &folder, bool create) {
    std::filesystem::path path = folder.root_path();
    std::vector<std::filesystem::path> steps = {path};
    for (const std::filesystem::path &part : folder.relative_path()) {
        if (!part.empty()) {
            path /= part;
            steps.push_back(path);
        }
    }
    for (const std::filesystem::path &step : steps) {
        Entry entry = entry_at(step, FILE_READ_ATTRIBUTES);
        if (entry == Entry::Missing && !create) {
            return true;
        }
        if (entry == Entry::Missing) {
            CreateDirectoryW(step.c_str(), nullptr);
            entry = entry_at(step, FILE_READ_ATTRIBUTES);
        }
        if (entry != Entry::Folder) {
            return false;
        }
    }
    return true;
}

std::filesystem::path new_copy_path(const std::filesystem::path &target) {
    std::filesystem::path fresh = target;
    fresh += new_copy_suffix;
    return fresh;
}

bool write_new_file(const std::filesystem::path &path, const std::vector<std::byte> &bytes) {
    // A copy that an interrupted set-up left; a link there is removed itself, not its target.
    DeleteFileW(path.c_str());
    const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | no_link,
                                            nullptr));
    if (!file) {
        return false;
    }
    LARGE_INTEGER size{};
    return write_all(reinterpret_cast<std::intptr_t>(file.get()), bytes) &&
           FlushFileBuffers(file.get()) != 0 && GetFileSizeEx(file.get(), &size) != 0 &&
           static_cast<std::uint64_t>(size.QuadPart) == bytes.size();
}

// The earlier copy may be replaced: missing, or a plain file.
bool earlier_copy_replaceable(const std::filesystem::path &target) {
    const Entry earlier = entry_at(target, FILE_READ_ATTRIBUTES);
    return earlier == Entry::Missing || earlier == Entry::File;
}

// Deletes exactly what the handle opened.
void delete_opened(const UniqueFileHandle &handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

} // namespace

bool installed_folder_trusted(const std::filesystem::path &folder) {
    return folders_trusted(folder, false);
}

bool stage_helper_copy(const std::filesystem::path &source, const std::filesystem::path &target) {
    const std::optional<std::vector<std::byte>> bytes = read_program(source);
    if (!bytes || !folders_trusted(target.parent_path(), true) ||
        !earlier_copy_replaceable(target)) {
        return false;
    }
    const std::filesystem::path fresh = new_copy_path(target);
    if (!write_new_file(fresh, *bytes)) {
        DeleteFileW(fresh.c_str());
        return false;
    }
    return true;
}

bool place_staged_copy(const std::filesystem::path &target) {
    const std::filesystem::path fresh = new_copy_path(target);
    if (!folders_trusted(target.parent_path(), false) || !earlier_copy_replaceable(target) ||
        entry_at(fresh, FILE_READ_ATTRIBUTES) != Entry::File ||
        !MoveFileExW(fresh.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(fresh.c_str());
        return false;
    }
    return true;
}

void remove_helper_copy(const std::filesystem::path &target) {
    const std::filesystem::path folder = target.parent_path();
    if (!folders_trusted(folder, false)) {
        return;
    }
    for (const std::filesystem::path &copy : {target, new_copy_path(target)}) {
        UniqueFileHandle file;
        if (entry_at(copy, DELETE | FILE_READ_ATTRIBUTES, &file) == Entry::File) {
            delete_opened(file);
        }
    }
    UniqueFileHandle opened_folder;
    // Deleting a folder that still holds anything fails, and it stays.
    if (entry_at(folder, DELETE | FILE_READ_ATTRIBUTES, &opened_folder) == Entry::Folder) {
        delete_opened(opened_folder);
    }
}

} // namespace quorvane
