/*
 * UTF-8 and UTF-16 conversions, white-space trimming and code-point prefixes. The two lossy
 * decoders check every sequence and emit U+FFFD for anything malformed. encode_utf16, the trims
 * and first_code_points assume valid UTF-8 and step by the lead byte's length. append_utf8 writes
 * all UTF-8 output of both decoders.
 */
#include "text/unicode.hpp"

#include <cstdint>

namespace quorvane {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Writes one code point as 1 to 4 bytes and checks nothing, so callers pass only scalar values or
// the replacement; e.g. U+00E9 gives 0xC3 0xA9.
void append_utf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the sequence a valid UTF-8 lead byte starts.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

// Decodes the code point of valid UTF-8 that starts at `at`.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1)
        return lead;
    // 0x7F >> length keeps the lead byte's payload bits: 5 for length 2, 4 for length 3, 3 for
    // length 4.
    char32_t cp = lead & (0x7F >> length);
    // The bound on text.size() stops a sequence cut off at the end from reading past the view; the
    // partial value is returned.
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    return cp;
}

} // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            // Runs of ASCII, most of any response, are copied whole.
            std::size_t end = i + 1;
            while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80)
                ++end;
            out.append(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        std::size_t need = 0;
        // These bounds apply to the first continuation byte only; the loop resets them to
        // 0x80-0xBF after it.
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        char32_t cp = 0;
        // 0xC0 and 0xC1 fall to the last branch, since they could only start overlong forms of
        // ASCII.
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            // After 0xE0 the next byte must be at least 0xA0, which rules out overlong three-byte
            // forms below U+0800.
            if (lead == 0xE0)
                lower = 0xA0;
            if (lead == 0xED)
                upper = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            // After 0xF0 the next byte must be at least 0x90, which rules out overlong four-byte
            // forms below U+10000.
            if (lead == 0xF0)
                lower = 0x90;
            if (lead == 0xF4)
                upper = 0x8F; // nothing above U+10FFFF
        } else {
            // Stray continuation bytes and leads 0xF5-0xFF each become one replacement.
            append_utf8(out, replacement);
            ++i;
            continue;
        }
        ++i;
        bool complete = true;
        for (std::size_t k = 0; k < need; ++k) {
            // A sequence cut off by the end of input gives one replacement for all its bytes; e.g.
            // a trailing E2 82 yields a single U+FFFD.
            if (i >= bytes.size()) {
                complete = false;
                break;
            }
            const auto next = static_cast<unsigned char>(bytes[i]);
            if (next < lower || next > upper) {
                complete = false; // the offending byte starts the next attempt
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
            lower = 0x80;
            upper = 0xBF;
            ++i;
        }
        append_utf8(out, complete ? cp : replacement);
    }
    return out;
}

std::string decode_utf16_lossy(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                const char32_t low = units[i + 1];
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
            } else {
                // A high surrogate without a low one after it becomes U+FFFD, and the next unit is
                // decoded on its own.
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
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[i]));
        const char32_t cp = code_point_at(text, i, length);
        // Code points above U+FFFF become a surrogate pair; e.g. U+1F600 gives 0xD83D then 0xDE00.
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}

// The code points that Unicode gives the White_Space property.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
        if (!is_white_space(code_point_at(text, at, length)))
            break;
        at += length;
    }
    // at can step past the end when the last sequence is cut off, so it is clamped; substr would
    // throw on a start beyond the size.
    return text.substr(at < text.size() ? at : text.size());
}

std::string_view trim_white_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        // Steps back over continuation bytes to the lead byte of the last code point.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t length = end - start;
        if (!is_white_space(code_point_at(text, start, length)))
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

// Counts code points by their lead bytes, not bytes; e.g. a count of 2 on the UTF-8 of "é!" keeps
// all 3 bytes.
std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        at += sequence_length(static_cast<unsigned char>(text[at]));
    }
    return text.substr(0, at < text.size() ? at : text.size());
}

} // namespace quorvane
