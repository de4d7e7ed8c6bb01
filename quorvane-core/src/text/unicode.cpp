/*
 * Converts between raw UTF-8 bytes, checked UTF-8 and UTF-16. Every conversion is built on
 * decode_utf8_step and append_utf8, so invalid input is read the same way everywhere. The lossy
 * decoders replace each bad piece with U+FFFD. utf16_to_utf8 first checks that every surrogate is
 * paired and only then reuses the lossy decoder, which by then has nothing to replace.
 */
#include "text/unicode.hpp"

#include "text/utf8.hpp"

namespace quorvane::text {
namespace {

constexpr char32_t replacement = replacement_character;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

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
        // Each non-ASCII step writes either the valid code point or one U+FFFD for the whole
        // maximal invalid subpart, then advances by that step's length.
        const Utf8Step step = decode_utf8_step(bytes, i);
        append_utf8(out, step.code_point);
        i += step.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Step step = decode_utf8_step(bytes, at);
        if (!step.valid)
            return false;
        at += step.length;
    }
    return true;
}

std::string decode_utf16_lossy(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        if (is_high_surrogate(unit)) {
            if (i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
                const char32_t low = units[i + 1];
                // E.g. D83D DE00: (0x3D << 10) is 0xF400, plus 0x200 is 0xF600, plus 0x10000 gives
                // U+1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
            } else {
                // A high surrogate with no low surrogate after it is replaced on its own; the unit
                // after it is then read as a separate unit.
                append_utf8(out, replacement);
            }
        } else if (is_low_surrogate(unit)) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (is_high_surrogate(units[i])) {
            if (i + 1 >= units.size() || !is_low_surrogate(units[i + 1])) {
                return std::nullopt;
            }
            ++i;
        } else if (is_low_surrogate(units[i])) {
            return std::nullopt;
        }
    }
    // At this point every surrogate is paired, so the lossy decoder writes no U+FFFD.
    return decode_utf16_lossy(units);
}

std::u16string encode_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = decode_utf8_step(text, i);
        const char32_t cp = step.code_point;
        if (cp >= 0x10000) {
            // E.g. U+1F600 minus 0x10000 is 0xF600; its top ten bits, 0x3D, give D83D and its low
            // ten bits, 0x200, give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            // decode_utf8_step refuses encoded surrogates, so a single unit written here is never
            // a lone surrogate.
            out.push_back(static_cast<char16_t>(cp));
        }
        i += step.length;
    }
    return out;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        // Each step advances by at least one byte, so the loop ends even on invalid bytes.
        at += decode_utf8_step(text, at).length;
    }
    return text.substr(0, at);
}

} // namespace quorvane::text
