#include "text/bidi_controls.hpp"

#include <array>

namespace quorvane::text {
namespace {

// The UTF-8 forms of the characters removed. Each starts with a lead byte, so none can match
// inside another character's sequence.
constexpr std::array<std::string_view, 12> bidi_controls = {
    "\xD8\x9C",                                                     // U+061C
    "\xE2\x80\x8E", "\xE2\x80\x8F",                                 // U+200E, U+200F
    "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", // U+202A to U+202D
    "\xE2\x80\xAE",                                                 // U+202E
    "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9", // U+2066 to U+2069
};

std::size_t control_length_at(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    for (const std::string_view control : bidi_controls) {
        if (rest.starts_with(control)) {
            return control.size();
        }
    }
    return 0;
}

} // namespace

std::string without_bidi_controls(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t skip = lead == 0xD8 || lead == 0xE2 ? control_length_at(utf8, at) : 0;
        if (skip != 0) {
            at += skip;
            continue;
        }
        out += utf8[at];
        ++at;
    }
    return out;
}

} // namespace quorvane::text
