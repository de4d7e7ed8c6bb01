#include "app_data_folder.hpp"

#include <cstdlib>
#include <string_view>

namespace quorvane {

std::optional<std::filesystem::path> local_app_data_folder() {
    // The wide form: the folder may hold characters outside the ANSI code page.
    const wchar_t *value = _wgetenv(L"LOCALAPPDATA");
    if (value == nullptr || std::wstring_view(value).empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

} // namespace quorvane
