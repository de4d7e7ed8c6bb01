/*
 * Builds the helper record in its starting state and turns it back into labelled zone readings. An
 * absent value is the quiet NaN, so a reader skips any zone slot whose temperature is NaN. Labels
 * live in fixed 8-byte slots that are written zero-padded, with at least one zero byte kept at the
 * end.
 */
#include "shared/helper_record.hpp"

#include "text/unicode.hpp"

#include <algorithm>
#include <bit>

namespace quorvane {

// Built from its bit pattern, so the writer and the reader agree on the exact bits.
float record_nan() { return std::bit_cast<float>(std::uint32_t{0x7FC00000}); }

HelperRecord fresh_helper_record() {
    HelperRecord record{};
    record.layout_version = record_layout_version;
    record.helper_revision = record_helper_revision;
    record.package_celsius = record_nan();
    record.package_watts = record_nan();
    record.tjmax_celsius = record_nan();
    record.zone_celsius.fill(record_nan());
    return record;
}

std::vector<ZoneEntry> shared_record_entries(const HelperRecord &record) {
    std::vector<ZoneEntry> entries;
    // zone_count comes from shared memory and may exceed the slots; clamping keeps the loop inside
    // the arrays, e.g. a count of 40 reads 16 slots.
    const std::size_t used = std::min<std::size_t>(record.zone_count, record_zone_slots);
    for (std::size_t slot = 0; slot < used; ++slot) {
        const float celsius = record.zone_celsius[slot];
        if (std::isnan(celsius))
            continue;
        const auto &label = record.zone_label[slot];
        // A label with no zero byte runs the full 8 bytes.
        const auto end = std::find(label.begin(), label.end(), std::uint8_t{0});
        const std::string_view bytes(reinterpret_cast<const char *>(label.data()),
                                     static_cast<std::size_t>(end - label.begin()));
        entries.push_back({text::decode_utf8_lossy(bytes), celsius});
    }
    return entries;
}

void copy_zone_label(std::span<std::uint8_t, record_label_bytes> slot, std::string_view label) {
    std::fill(slot.begin(), slot.end(), std::uint8_t{0});
    // The last byte always stays zero so a reader finds a terminator; e.g. a 10-byte label keeps 7
    // bytes, and a character cut short decodes to U+FFFD.
    const std::size_t kept = std::min(label.size(), record_label_bytes - 1);
    std::memcpy(slot.data(), label.data(), kept);
}

} // namespace quorvane
