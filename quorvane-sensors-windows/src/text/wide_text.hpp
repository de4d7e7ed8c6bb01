#pragma once
// UTF-8 text as the UTF-16 that Windows calls take (Windows builds only).

#include <string>
#include <string_view>

namespace quorvane {

// Invalid UTF-8 sequences become U+FFFD, as MultiByteToWideChar does.
std::wstring widen_utf8(std::string_view text);

} // namespace quorvane
