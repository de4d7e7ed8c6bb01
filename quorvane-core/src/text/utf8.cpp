/*
 * Reads and writes single UTF-8 code points. decode_utf8_step checks each continuation byte
 * against an allowed range, and the lead byte narrows that range for the first continuation byte
 * only. This refuses overlong forms, surrogates and values above U+10FFFF. A bad sequence comes
 * back as U+FFFD, with a length that covers the bytes accepted before the failure.
 */
#include "text/utf8.hpp"

namespace quorvane::text {

void append_utf8(std::string &out, char32_t cp) {
    // The byte count depends on the code point: 1 below 0x80, 2 below 0x800, 3 below 0x10000, else
    // 4. E.g. U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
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

Utf8Step decode_utf8_step(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t cp = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        // After E0 the next byte must be A0 or more; a lower byte would encode a value below
        // U+0800 in three bytes.
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        // After F0 the next byte must be 90 or more; a lower byte would encode a value below
        // U+10000.
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F; // nothing above U+10FFFF
    } else {
        // A lone continuation byte, 0xC0, 0xC1, or 0xF5 to 0xFF each counts as one invalid byte.
        return {replacement_character, 1, false};
    }
    std::size_t length = 1;
    for (std::size_t k = 0; k < need; ++k) {
        // Input that ends mid-sequence: the bytes read so far form one invalid piece.
        if (at + length >= bytes.size())
            return {replacement_character, length, false};
        const auto next = static_cast<unsigned char>(bytes[at + length]);
        if (next < lower || next > upper)
            return {replacement_character, length,
                    false}; // the offending byte starts the next step
        cp = (cp << 6) | (next & 0x3F);
        // The narrowed range applies only to the first continuation byte; the remaining ones
        // accept the full 0x80 to 0xBF.
        lower = 0x80;
        upper = 0xBF;
        ++length;
    }
    return {cp, length, true};
}

} // namespace quorvane::text
