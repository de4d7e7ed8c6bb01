#pragma once
// Records whose every field derives from one counter, so that a torn copy shows: the stress
// tests and the reader peer both build and check them.

#include "shared/helper_record.hpp"

#include <cstdio>
#include <cstring>

namespace quorvane::testing {

inline HelperRecord stress_record(std::uint64_t k) {
    HelperRecord record = fresh_helper_record();
    const auto base = static_cast<float>(k % 1000);
    record.published_ms = k;
    record.package_celsius = base;
    record.package_watts = base + 0.5F;
    record.tjmax_celsius = static_cast<float>(k % 7);
    record.zone_count = static_cast<std::uint32_t>(k % 17);
    for (std::size_t i = 0; i < record_zone_slots; ++i) {
        record.zone_celsius[i] = base + static_cast<float>(i);
        char label[16];
        std::snprintf(label, sizeof label, "%02u%03u", static_cast<unsigned>(i),
                      static_cast<unsigned>(k % 1000));
        copy_zone_label(record.zone_label[i], label);
    }
    return record;
}

// Whether a copy is one whole publication: version, revision, an even counter and data bytes
// that all belong to the same counter value.
inline bool is_whole_publication(const HelperRecord &copy) {
    if (copy.layout_version != record_layout_version ||
        copy.helper_revision != record_helper_revision || copy.sequence % 2 != 0) {
        return false;
    }
    if (copy.published_ms == 0)
        return true; // the freshly initialised record
    const HelperRecord expected = stress_record(copy.published_ms);
    constexpr std::size_t data = offsetof(HelperRecord, published_ms);
    return std::memcmp(reinterpret_cast<const char *>(&copy) + data,
                       reinterpret_cast<const char *>(&expected) + data, record_size - data) == 0;
}

} // namespace quorvane::testing
