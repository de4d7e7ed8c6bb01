/*
 * Splits the wide command line with the shell's argument rules and converts each piece from UTF-16
 * to UTF-8. A piece that does not convert becomes an empty optional, and a failed split gives no
 * arguments.
 */
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "helper_main.hpp"
#include "text/unicode.hpp"

namespace quorvane {

std::vector<std::optional<std::string>> process_arguments() {
    std::vector<std::optional<std::string>> arguments;
    int count = 0;
    LPWSTR *list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        const auto *text = reinterpret_cast<const char16_t *>(list[i]);
        arguments.push_back(text::utf16_to_utf8(std::u16string_view(text, std::wcslen(list[i]))));
    }
    LocalFree(list);
    return arguments;
}

} // namespace quorvane
