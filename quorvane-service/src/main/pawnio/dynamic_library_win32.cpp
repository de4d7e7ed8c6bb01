#include <windows.h>

#include <filesystem>
#include <vector>

#include "pawnio/dynamic_library.hpp"
#include "text/unicode.hpp"

namespace quorvane {

namespace {

constexpr DWORD bare_name_search = LOAD_LIBRARY_SEARCH_SYSTEM32;
constexpr DWORD full_path_search = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// The search flags for a candidate: nothing for a relative path with folders in it.
std::optional<DWORD> search_flags(const std::u16string &path) {
    const std::filesystem::path candidate(std::wstring(path.begin(), path.end()));
    if (candidate.is_absolute()) {
        return full_path_search;
    }
    if (candidate == candidate.filename()) {
        return bare_name_search;
    }
    return std::nullopt;
}

} // namespace

std::optional<DynamicLibrary> DynamicLibrary::load(const std::string &path) {
    const std::u16string wide = text::encode_utf16(path);
    const std::optional<DWORD> flags = search_flags(wide);
    if (!flags) {
        return std::nullopt;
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
        return std::nullopt;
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
