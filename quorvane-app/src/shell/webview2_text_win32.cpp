/*
 * Converts WebView2's allocated wide strings to UTF-8, freeing them, and formats HRESULT codes as
 * zero-padded hexadecimal text.
 */
#include "webview2_text_win32.hpp"

#include <cstdio>
#include <cwchar>
#include <string_view>

#include "text/unicode.hpp"

namespace quorvane::shell {

std::string take_text(LPWSTR text) {
    if (text == nullptr) {
        return {};
    }
    std::u16string_view units(reinterpret_cast<const char16_t *>(text), std::wcslen(text));
    std::string utf8 = text::decode_utf16_lossy(units);
    // Freed only after decoding, because units still points into this allocation.
    CoTaskMemFree(text);
    return utf8;
}

std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

} // namespace quorvane::shell
