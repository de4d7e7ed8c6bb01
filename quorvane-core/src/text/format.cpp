/*
 * Writes numbers for the analysis's sentences with std::to_chars in fixed form, and fills "{}"
 * placeholders by searching the pattern and copying the text between them.
 */
#include "text/format.hpp"

#include <array>
#include <charconv>

namespace quorvane::text {
namespace {

std::string fixed(float value, int digits) {
    // The largest float written in full is 39 digits; the sign and the point fit as well.
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, digits);
    if (error != std::errc{}) {
        // If to_chars fails, the result is an empty string rather than a partial number.
        return {};
    }
    return {buffer.data(), end};
}

} // namespace

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    auto next = values.begin();
    std::size_t from = 0;
    while (from <= pattern.size()) {
        const std::size_t at = pattern.find("{}", from);
        // Once the values run out, the rest of the pattern is copied as it is, later "{}"
        // included. E.g. fill("{} of {}", {"3"}) gives "3 of {}".
        if (at == std::string_view::npos || next == values.end()) {
            out += pattern.substr(from);
            break;
        }
        out += pattern.substr(from, at - from);
        out += *next++;
        // The search goes on in the pattern, never in out, so a value that itself holds "{}" is
        // never replaced.
        from = at + 2;
    }
    return out;
}

std::string one_decimal(float value) { return fixed(value, 1); }

std::string whole(float value) { return fixed(value, 0); }

} // namespace quorvane::text
