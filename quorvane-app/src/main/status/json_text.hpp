#pragma once
// The scalar pieces of the JSON that the page reads: strings, unsigned integers and floating-point
// numbers, appended to one growable buffer.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// A JSON string; bytes at or above 0x20 pass unchanged (valid UTF-8 and the solidus too), and
// each invalid UTF-8 piece is written as U+FFFD.
void append_json_string(std::string &out, std::string_view text);

void append_json_unsigned(std::string &out, std::uint64_t value);

// The shortest digits that read back at the value's own precision, with ".0" on whole values and
// exponent notation outside 1e-5 <= |value| < 1e16; null for NaN and the infinities.
void append_json_number(std::string &out, float value);
void append_json_number(std::string &out, double value);

} // namespace quorvane
