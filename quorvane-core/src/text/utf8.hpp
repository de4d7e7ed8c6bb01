#pragma once
// UTF-8 one code point at a time: reading bytes from outside, with each invalid piece read as
// U+FFFD, and writing a code point.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::text {

inline constexpr char32_t replacement_character = 0xFFFD;

// One code point read from UTF-8 bytes at `at` (which must lie inside them): a valid sequence,
// or U+FFFD standing for one maximal invalid subpart. `length` is at least 1.
struct Utf8Step {
    char32_t code_point = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Step decode_utf8_step(std::string_view bytes, std::size_t at);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string &out, char32_t code_point);

} // namespace quorvane::text
