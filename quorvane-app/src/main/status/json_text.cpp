/*
 * Appends JSON scalars to a caller's buffer. Strings pass printable ASCII and valid UTF-8
 * sequences through, escape quotes, backslashes and control bytes, and turn each invalid UTF-8
 * piece into U+FFFD. Unsigned integers go through to_chars, and floating-point values go through
 * shortest-number formatting, except that non-finite values become null.
 */
#include "status/json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "text/shortest_number.hpp"
#include "text/utf8.hpp"

namespace quorvane {

void append_json_string(std::string &out, std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    // U+FFFD encoded as its three UTF-8 bytes.
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // The page's parser would take invalid UTF-8 apart in its own way; each invalid
            // piece is written as U+FFFD here, whoever produced the text.
            const text::Utf8Step step = text::decode_utf8_step(text, at);
            if (step.valid) {
                out.append(text.substr(at, step.length));
            } else {
                out += replacement;
            }
            // step.length skips the whole valid sequence or the whole invalid piece; the loop
            // moves forward only because that length is nonzero.
            at += step.length;
            continue;
        }
        ++at;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex_digits[(c >> 4) & 0xF];
                out += hex_digits[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void append_json_unsigned(std::string &out, std::uint64_t value) {
    // 24 chars hold the 20 digits of the largest uint64, so to_chars cannot run out of room and
    // result.ptr marks the written end.
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

namespace {

template <typename Float> void append_number(std::string &out, Float value) {
    // JSON has no literal for NaN or the infinities, so they are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    text::append_shortest_number(out, value, text::ExponentSign::minus_only);
}

} // namespace

void append_json_number(std::string &out, float value) { append_number(out, value); }

void append_json_number(std::string &out, double value) { append_number(out, value); }

} // namespace quorvane
