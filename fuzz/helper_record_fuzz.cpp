// Any 232 bytes in the shared section list at most sixteen zones, each with a temperature and a
// label of valid UTF-8 from at most eight bytes; never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shared/helper_record.hpp"
#include "text/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quorvane::HelperRecord record{};
    std::memcpy(&record, data, std::min(size, sizeof record));
    const auto entries = quorvane::shared_record_entries(record);
    if (entries.size() > quorvane::record_zone_slots)
        __builtin_trap();
    for (const auto &entry : entries) {
        if (std::isnan(entry.celsius) || entry.label.size() > 3 * quorvane::record_label_bytes ||
            quorvane::text::decode_utf8_lossy(entry.label) != entry.label) {
            __builtin_trap();
        }
    }
    return 0;
}
