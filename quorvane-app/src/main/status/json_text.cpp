#include "status/json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "text/utf8.hpp"

namespace quorvane {

void append_json_string(std::string &out, std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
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
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

namespace {

// Decimal exponents written in fixed notation: 0.00001 up to 9999999999999999.0.
constexpr int lowest_fixed_exponent = -5;
constexpr int highest_fixed_exponent = 15;

// std::to_chars in scientific form gives the shortest round-trip digits of the value's own type
// ("-1.234e+05"); the layout around them is ours.
template <typename Float> void append_finite(std::string &out, Float value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));

    const std::size_t e_at = text.find('e');
    std::string_view mantissa = text.substr(0, e_at);
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e_at + 1);
    const char *exponent_begin = exponent_text.data();
    if (*exponent_begin == '+') {
        ++exponent_begin;
    }
    std::from_chars(exponent_begin, exponent_text.data() + exponent_text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    if (exponent < lowest_fixed_exponent || exponent > highest_fixed_exponent) {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        if (exponent < 0) {
            out += '-';
        }
        append_json_unsigned(out, static_cast<std::uint64_t>(std::abs(exponent)));
        return;
    }
    const int point = exponent + 1; // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= length) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
}

template <typename Float> void append_number(std::string &out, Float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_finite(out, value);
}

} // namespace

void append_json_number(std::string &out, float value) { append_number(out, value); }

void append_json_number(std::string &out, double value) { append_number(out, value); }

} // namespace quorvane
