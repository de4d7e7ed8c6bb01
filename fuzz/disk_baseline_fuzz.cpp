// Any text given to the baseline file's reader ends in a list of learnable values, never in a
// crash, and the file's written form of that list reads back as the same list.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "counters/disk_baseline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto values = quorvane::parse_disk_baseline(text);
    if (values.size() > quorvane::disk_baseline_capacity) {
        __builtin_trap();
    }
    for (const double value : values) {
        if (!std::isfinite(value) || !(value > 0.0)) {
            __builtin_trap();
        }
    }
    if (quorvane::parse_disk_baseline(quorvane::disk_baseline_text(values)) != values) {
        __builtin_trap();
    }
    return 0;
}
