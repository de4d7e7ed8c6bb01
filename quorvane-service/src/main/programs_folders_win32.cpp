/*
 * Asks the shell's known-folder API for the programs folders and keeps only answers that are
 * non-empty and convert to UTF-8. The install folder falls back to a fixed default when its lookup
 * fails. The framework list skips each folder that fails, so it can hold fewer than three entries,
 * or none.
 */
#include "programs_folders.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <optional>
#include <string>

#include "text/unicode.hpp"

namespace quorvane {
namespace {

constexpr wchar_t default_program_files[] = L"C:\\Program Files";

// Text without unpaired surrogates, which UTF-8 can carry unchanged.
bool valid_text(const std::wstring &text) {
    const std::u16string units(text.begin(), text.end());
    return text::utf16_to_utf8(units).has_value();
}

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID &id) {
    wchar_t *folder = nullptr;
    const HRESULT found = SHGetKnownFolderPath(id, 0, nullptr, &folder);
    // A failed call or a null buffer becomes empty text, and empty text is then refused like any
    // other failure.
    std::wstring value = SUCCEEDED(found) && folder != nullptr ? std::wstring(folder) : L"";
    // Frees the buffer whether or not the call succeeded; CoTaskMemFree accepts null.
    CoTaskMemFree(folder);
    if (value.empty() || !valid_text(value)) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

} // namespace

std::filesystem::path program_files_folder() {
    return known_folder(FOLDERID_ProgramFiles).value_or(default_program_files);
}

std::vector<std::filesystem::path> framework_programs_folders() {
    std::vector<std::filesystem::path> folders;
    // Asked in this order, which is the order the framework candidates are tried in.
    for (const KNOWNFOLDERID *id :
         {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesX64}) {
        if (std::optional<std::filesystem::path> folder = known_folder(*id)) {
            folders.push_back(std::move(*folder));
        }
    }
    return folders;
}

} // namespace quorvane
