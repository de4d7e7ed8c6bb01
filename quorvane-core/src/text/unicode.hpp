#pragma once
// Text decoding shared by the sensors: bytes and UTF-16 units from outside the program become
// valid UTF-8, with every invalid piece replaced by U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// UTF-8 bytes to valid UTF-8: each maximal invalid subpart becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// UTF-16 units to UTF-8: each unpaired surrogate becomes U+FFFD.
std::string decode_utf16_lossy(std::u16string_view units);

// UTF-8 to UTF-16 units, without a terminator; invalid pieces become U+FFFD.
std::u16string encode_utf16(std::string_view text);

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Text without the White_Space characters at its start, its end, or both; invalid UTF-8 is
// never white space.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// The first `count` code points of the text (all of it when it is shorter); an invalid piece
// counts as one.
std::string_view first_code_points(std::string_view text, std::size_t count);

} // namespace quorvane
