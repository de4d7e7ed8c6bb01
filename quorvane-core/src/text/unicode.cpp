#include "text/unicode.hpp"

#include <cstdint>

#include "text/utf8.hpp"

namespace quorvane {

using text::append_utf8;
using text::decode_utf8_step;
using text::Utf8Step;
constexpr char32_t replacement = text::replacement_character;

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            // Runs of ASCII, most of any response, are copied whole.
            std::size_t end = i + 1;
            while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80)
                ++end;
            out.append(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        const Utf8Step step = decode_utf8_step(bytes, i);
        append_utf8(out, step.code_point);
        i += step.length;
    }
    return out;
}

std::string decode_utf16_lossy(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                const char32_t low = units[i + 1];
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
            } else {
                append_utf8(out, replacement);
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string encode_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = decode_utf8_step(text, i);
        const char32_t cp = step.code_point;
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += step.length;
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
        while (start > 0 && end - start < longest_sequence &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const Utf8Step step = decode_utf8_step(text, start);
        if (start + step.length != end || !is_white_space(step.code_point))
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        at += decode_utf8_step(text, at).length;
    }
    return text.substr(0, at);
}

} // namespace quorvane
