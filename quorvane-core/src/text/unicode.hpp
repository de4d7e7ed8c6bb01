#pragma once
// Text decoding shared by every library: bytes and UTF-16 units from outside the program become
// valid UTF-8, with every invalid piece replaced by U+FFFD, or are refused where text that is not
// valid must not be taken.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::text {

// UTF-8 bytes to valid UTF-8: each maximal invalid subpart becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// UTF-16 units to UTF-8: each unpaired surrogate becomes U+FFFD.
std::string decode_utf16_lossy(std::u16string_view units);

// UTF-16 to UTF-8; nothing when the input holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);

// UTF-8 to UTF-16 units, without a terminator; invalid pieces become U+FFFD.
std::u16string encode_utf16(std::string_view text);

// The first `count` code points of the text (all of it when it is shorter); an invalid piece
// counts as one.
std::string_view first_code_points(std::string_view text, std::size_t count);

} // namespace quorvane::text
