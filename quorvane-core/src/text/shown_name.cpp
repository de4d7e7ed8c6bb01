#include "text/shown_name.hpp"

#include <array>

namespace quorvane::text {
namespace {

// The UTF-8 forms of the bidirectional controls removed. Each starts with a lead byte, so none
// can match inside another character's sequence.
constexpr std::array<std::string_view, 12> bidi_controls = {
    "\xD8\x9C",                                                     // U+061C
    "\xE2\x80\x8E", "\xE2\x80\x8F",                                 // U+200E, U+200F
    "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", // U+202A to U+202D
    "\xE2\x80\xAE",                                                 // U+202E
    "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9", // U+2066 to U+2069
};

std::size_t bidi_control_length_at(std::string_view text) {
    for (const std::string_view control : bidi_controls) {
        if (text.starts_with(control)) {
            return control.size();
        }
    }
    return 0;
}

// C0 controls and DEL are single bytes; the C1 controls U+0080 to U+009F are 0xC2 followed by
// 0x80 to 0x9F. 0xC2 is only ever a lead byte, so this never cuts into another character.
std::size_t control_length_at(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x20 || lead == 0x7F) {
        return 1;
    }
    if (lead == 0xC2 && text.size() > 1) {
        const auto next = static_cast<unsigned char>(text[1]);
        return next >= 0x80 && next <= 0x9F ? 2 : 0;
    }
    if (lead == 0xD8 || lead == 0xE2) {
        return bidi_control_length_at(text);
    }
    return 0;
}

} // namespace

std::string shown_name(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t skip = control_length_at(utf8.substr(at));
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
