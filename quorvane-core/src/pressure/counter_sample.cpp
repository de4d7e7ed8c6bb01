/*
 * Finds where a path sits in counter_paths by linear search, giving its position, or nothing when
 * absent.
 */
#include "counter_sample.hpp"

#include <algorithm>

namespace quorvane {

std::optional<std::size_t> counter_index(std::string_view path) {
    const auto found = std::ranges::find(counter_paths, path);
    if (found == counter_paths.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - counter_paths.begin());
}

} // namespace quorvane
