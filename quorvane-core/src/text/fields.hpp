#pragma once
// Trimming and splitting of lines: by a set of blank bytes for the system's own files and
// strings, and by the Unicode White_Space property for text from outside.

#include <string_view>
#include <vector>

namespace quorvane::text {

// The ASCII white space of C's isspace: space, tab, line feed, carriage return, form feed and
// vertical tab.
inline constexpr std::string_view ascii_white_space = " \t\n\r\f\v";

// Text without the bytes of `blanks` at its start, its end, or both.
std::string_view trim_start(std::string_view text, std::string_view blanks);
std::string_view trim_end(std::string_view text, std::string_view blanks);
std::string_view trim(std::string_view text, std::string_view blanks);

// The runs of bytes between the bytes of `blanks`; blanks at either end or in a row make no
// empty field.
std::vector<std::string_view> split_fields(std::string_view line, std::string_view blanks);

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Text without the White_Space characters at its start, its end, or both; invalid UTF-8 is
// never white space.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

} // namespace quorvane::text
