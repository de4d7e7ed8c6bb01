// Any bytes through the text helpers: decoding gives valid UTF-8 that decodes to itself, UTF-16
// round-trips it, and trimming and counting give pieces of the bytes given; never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/fields.hpp"
#include "text/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::string text = quorvane::text::decode_utf8_lossy(bytes);
    if (quorvane::text::decode_utf8_lossy(text) != text)
        __builtin_trap();
    const std::u16string units = quorvane::text::encode_utf16(bytes);
    if (units != quorvane::text::encode_utf16(text) ||
        quorvane::text::decode_utf16_lossy(units) != text)
        __builtin_trap();

    const std::string_view start = quorvane::text::trim_white_space_start(bytes);
    if (!bytes.ends_with(start) || !start.starts_with(quorvane::text::trim_white_space_end(start)))
        __builtin_trap();
    const std::string_view head = quorvane::text::first_code_points(bytes, size % 8);
    if (!bytes.starts_with(head) || head.size() > 4 * (size % 8))
        __builtin_trap();
    return 0;
}
