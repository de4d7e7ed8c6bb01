/*
 * Trims and splits text in two ways: by a caller-given set of blank bytes, using string_view's
 * find_first_not_of and find_last_not_of, and by the Unicode White_Space property, decoding code
 * points with decode_utf8_step from either end. Every result is a view into the input, so it lives
 * only as long as the text it was cut from. trim and trim_white_space trim the start first and
 * then trim the end of what is left.
 */
#include "text/fields.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace quorvane::text {

std::string_view trim_start(std::string_view text, std::string_view blanks) {
    // find_first_not_of gives npos when every byte is blank; min turns that into size(), so the
    // result is an empty view at the end rather than an out-of-range substr.
    return text.substr(std::min(text.find_first_not_of(blanks), text.size()));
}

std::string_view trim_end(std::string_view text, std::string_view blanks) {
    const std::size_t last = text.find_last_not_of(blanks);
    // npos means the text is empty or all blank, and the result is then an empty view at its
    // start.
    return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

std::string_view trim(std::string_view text, std::string_view blanks) {
    return trim_end(trim_start(text, blanks), blanks);
}

std::vector<std::string_view> split_fields(std::string_view line, std::string_view blanks) {
    std::vector<std::string_view> out;
    std::size_t at = line.find_first_not_of(blanks);
    while (at != std::string_view::npos) {
        // The last field has no blank after it, so find_first_of gives npos and min clamps it to
        // size(). E.g. " ab  c" with blanks " " gives "ab" (1 to 3), then "c" (5 to 6), then npos
        // ends the loop.
        const std::size_t end = std::min(line.find_first_of(blanks, at), line.size());
        out.push_back(line.substr(at, end - at));
        at = line.find_first_not_of(blanks, end);
    }
    return out;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // An invalid byte decodes to U+FFFD, which is not white space, so trimming stops there.
        const Utf8Step step = decode_utf8_step(text, at);
        if (!is_white_space(step.code_point))
            break;
        at += step.length;
    }
    return text.substr(at);
}

std::string_view trim_white_space_end(std::string_view text) {
    constexpr std::size_t longest_sequence = 4;
    std::size_t end = text.size();
    while (end > 0) {
        // Back to a lead byte, never further than one sequence reaches: in bytes from outside
        // a run of continuation bytes can be any length, and none of it is white space.
        std::size_t start = end - 1;
        // The walk back covers at most four bytes, the longest UTF-8 sequence, and stops at the
        // first byte that is not a continuation byte.
        while (start > 0 && end - start < longest_sequence &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const Utf8Step step = decode_utf8_step(text, start);
        // The decoded step must end exactly at end. Otherwise the bytes before end are not one
        // whole character and trimming stops. E.g. U+3000 is E3 80 80: start walks back two bytes
        // to E3, the step has length 3, and end moves back to E3.
        if (start + step.length != end || !is_white_space(step.code_point))
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

} // namespace quorvane::text
