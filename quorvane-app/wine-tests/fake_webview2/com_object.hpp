#pragma once
// The fake's COM objects, each of which implements one interface of the WebView2 SDK: their
// identifiers, reference counting and QueryInterface.

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "com_object_win32.hpp"

namespace quorvane::fake_webview2 {

// An interface identifier from its registry form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (the SDK
// header declares the identifiers but a MinGW build has no library that defines them).
consteval GUID guid(std::string_view text) {
    auto hex = [&](std::size_t at, std::size_t digits) {
        std::uint64_t value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            const char c = text[i];
            value =
                value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return value;
    };
    GUID id{};
    id.Data1 = static_cast<std::uint32_t>(hex(0, 8));
    id.Data2 = static_cast<std::uint16_t>(hex(9, 4));
    id.Data3 = static_cast<std::uint16_t>(hex(14, 4));
    id.Data4[0] = static_cast<std::uint8_t>(hex(19, 2));
    id.Data4[1] = static_cast<std::uint8_t>(hex(21, 2));
    for (std::size_t i = 0; i < 6; ++i) {
        id.Data4[2 + i] = static_cast<std::uint8_t>(hex(24 + 2 * i, 2));
    }
    return id;
}

// The program's own COM object base and held reference serve the fake's objects as well.
using shell::ComObject;
using shell::ComRef;

} // namespace quorvane::fake_webview2
