#pragma once
// UTF-8 text as the UTF-16 that Windows calls take (Windows builds only).

#include <string>
#include <string_view>

namespace quorvane {

// Each invalid piece of UTF-8 becomes U+FFFD, as MultiByteToWideChar does.
std::wstring widen_utf8(std::string_view text);

} // namespace quorvane
