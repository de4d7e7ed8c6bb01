#include <windows.h>

#include <aclapi.h>

#include <filesystem>
#include <vector>

#include "handles/handle_traits_win32.hpp"
#include "pawnio/dynamic_library.hpp"
#include "text/unicode.hpp"

namespace quorvane {

namespace {

constexpr DWORD bare_name_search = LOAD_LIBRARY_SEARCH_SYSTEM32;
constexpr DWORD full_path_search = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// The well-known groups that ordinary users are in.
constexpr WELL_KNOWN_SID_TYPE ordinary_users[] = {WinBuiltinUsersSid, WinAuthenticatedUserSid,
                                                  WinWorldSid, WinInteractiveSid};

// Rights that let the holder put something else in place of what lies below a folder: delete or
// rename it, or give itself more rights.
constexpr ACCESS_MASK replacing_rights =
    DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// On the library and on the folder it is loaded from, also writing and adding: its own
// dependencies come from that folder.
constexpr ACCESS_MASK changing_rights = replacing_rights | FILE_WRITE_DATA | FILE_APPEND_DATA;

// The search flags for a candidate: nothing for a relative path with folders in it.
std::optional<DWORD> search_flags(const std::filesystem::path &candidate) {
    if (candidate.is_absolute()) {
        return full_path_search;
    }
    if (candidate == candidate.filename()) {
        return bare_name_search;
    }
    return std::nullopt;
}

bool ordinary_user(PSID sid) {
    for (const WELL_KNOWN_SID_TYPE type : ordinary_users) {
        if (IsWellKnownSid(sid, type)) {
            return true;
        }
    }
    return false;
}

// Whether any entry of the access list that applies to the object itself grants an ordinary
// user one of the rights. No access list at all grants everyone everything.
bool grants_ordinary_users(const ACL *acl, ACCESS_MASK rights) {
    if (acl == nullptr) {
        return true;
    }
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        void *entry = nullptr;
        if (!GetAce(const_cast<ACL *>(acl), index, &entry)) {
            return true;
        }
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
        if ((allowed->Mask & rights) != 0 && ordinary_user(&allowed->SidStart)) {
            return true;
        }
    }
    return false;
}

// The entry itself (a link is not followed) is no reparse point, and its access list gives
// ordinary users none of the rights.
bool protected_entry(const std::filesystem::path &path, ACCESS_MASK rights) {
    const UniqueFileHandle handle(
        CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return false;
    }
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool granted = grants_ordinary_users(acl, rights);
    LocalFree(descriptor);
    return !granted;
}

// Every folder from the root to the library, and the library itself.
bool protected_path(const std::filesystem::path &library) {
    const std::filesystem::path folder = library.parent_path();
    std::filesystem::path step = folder.root_path();
    std::vector<std::filesystem::path> above = {step};
    for (const std::filesystem::path &part : folder.relative_path()) {
        if (!part.empty()) {
            step /= part;
            above.push_back(step);
        }
    }
    above.pop_back();
    for (const std::filesystem::path &entry : above) {
        if (!protected_entry(entry, replacing_rights)) {
            return false;
        }
    }
    return protected_entry(folder, changing_rights) && protected_entry(library, changing_rights);
}

bool missing(const std::filesystem::path &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

std::expected<DynamicLibrary, LibraryLoadError> DynamicLibrary::load(const std::string &path) {
    const std::u16string wide = text::encode_utf16(path);
    const std::filesystem::path candidate(std::wstring(wide.begin(), wide.end()));
    const std::optional<DWORD> flags = search_flags(candidate);
    if (!flags) {
        return std::unexpected(LibraryLoadError::Missing);
    }
    if (candidate.is_absolute()) {
        if (missing(candidate)) {
            return std::unexpected(LibraryLoadError::Missing);
        }
        if (!protected_path(candidate)) {
            return std::unexpected(LibraryLoadError::Unprotected);
        }
    }
    // A missing or damaged library must fail quietly, never with a system error dialog.
    DWORD previous = 0;
    const bool mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous) != 0;
    HMODULE handle =
        LoadLibraryExW(reinterpret_cast<const wchar_t *>(wide.c_str()), nullptr, *flags);
    if (mode_set && previous != SEM_FAILCRITICALERRORS) {
        SetThreadErrorMode(previous, nullptr);
    }
    if (handle == nullptr) {
        return std::unexpected(LibraryLoadError::LoadFailed);
    }
    return DynamicLibrary(reinterpret_cast<void *>(handle));
}

void LibraryHandleTraits::close(void *handle) noexcept {
    FreeLibrary(static_cast<HMODULE>(handle));
}

void *DynamicLibrary::find(const char *name) const {
    if (!handle_) {
        return nullptr;
    }
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_.get()), name));
}

} // namespace quorvane
