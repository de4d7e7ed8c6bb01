#include "wide_text.hpp"

#include "text/unicode.hpp"

namespace quorvane {

// Windows' wide strings are UTF-16.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring widen_utf8(std::string_view text) {
    const std::u16string units = text::encode_utf16(text);
    return {units.begin(), units.end()};
}

} // namespace quorvane
