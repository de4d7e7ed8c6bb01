/*
 * Checks text from the system instead of repairing it, reusing the lossy decoders from
 * text/unicode.hpp. UTF-8 is valid exactly when its lossy decoding leaves it unchanged. UTF-16 is
 * first scanned for unpaired surrogates, so the lossy decoder is only reached when it has nothing
 * to replace.
 */
#include "text_conversion.hpp"

#include "text/unicode.hpp"

namespace quorvane {
namespace {

// The surrogate ranges: high halves 0xD800 to 0xDBFF, low halves 0xDC00 to 0xDFFF.
bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

// Decoding repairs only what is invalid, so valid text comes back unchanged.
bool is_valid_utf8(std::string_view bytes) { return decode_utf8_lossy(bytes) == bytes; }

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_high_surrogate(text[i])) {
            // For example, {0xD83D, 0xDE00} is a pair and passes, but 0xD83D as the last unit, or
            // followed by a letter, fails.
            if (i + 1 >= text.size() || !is_low_surrogate(text[i + 1])) {
                return std::nullopt;
            }
            // Skips the low half that was just checked.
            ++i;
        } else if (is_low_surrogate(text[i])) {
            return std::nullopt;
        }
    }
    return decode_utf16_lossy(text);
}

} // namespace quorvane
