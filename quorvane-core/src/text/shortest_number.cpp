/*
 * Writes floats and doubles in the shortest form that reads back as the same value. std::to_chars
 * in scientific notation supplies the digits and a decimal exponent. The function then lays these
 * out again, as a plain decimal or in exponent notation, depending on that exponent. Both
 * overloads share one template, so each keeps the shortest digits of its own type.
 */
#include "text/shortest_number.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace quorvane::text {
namespace {

// Decimal exponents written in fixed notation: 0.00001 up to 9999999999999999.0.
constexpr int lowest_fixed_exponent = -5;
constexpr int highest_fixed_exponent = 15;

// std::to_chars in scientific form gives the shortest round-trip digits of the value's own type
// ("-1.234e+05"); the layout around them is ours.
template <typename Float> void append_shortest(std::string &out, Float value, ExponentSign sign) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));

    // For a finite value the scientific form always holds an 'e', so e_at is a real position.
    const std::size_t e_at = text.find('e');
    std::string_view mantissa = text.substr(0, e_at);
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    // digits holds the significant digits with the point dropped, e.g. "1.234" becomes "1234"; in
    // scientific form the point always follows the first digit.
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e_at + 1);
    const char *exponent_begin = exponent_text.data();
    // from_chars does not accept a leading '+', so the sign is skipped first.
    if (*exponent_begin == '+') {
        ++exponent_begin;
    }
    std::from_chars(exponent_begin, exponent_text.data() + exponent_text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    // E.g. 5e-6 has exponent -6, which is below -5, so it is written "5e-6"; 1.25e16 has exponent
    // 16 and is written "1.25e16" or "1.25e+16", depending on sign.
    if (exponent < lowest_fixed_exponent || exponent > highest_fixed_exponent) {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        if (exponent < 0) {
            out += '-';
        } else if (sign == ExponentSign::always) {
            out += '+';
        }
        out += std::to_string(std::abs(exponent));
        return;
    }
    // E.g. 0.0004 has digits "4" and exponent -4, so point is -3 and the output is "0." then three
    // zeros then "4".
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

} // namespace

void append_shortest_number(std::string &out, double value, ExponentSign sign) {
    append_shortest(out, value, sign);
}

void append_shortest_number(std::string &out, float value, ExponentSign sign) {
    append_shortest(out, value, sign);
}

} // namespace quorvane::text
