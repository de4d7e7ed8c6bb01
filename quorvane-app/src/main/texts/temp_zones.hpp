#pragma once
// The temperature tiles: each zone of the helper's reading with the band of its headroom below
// TjMax, which the page uses as the tile's colour.

#include <optional>
#include <vector>

#include "shared/helper_record.hpp"
#include "status/status.hpp"

namespace quorvane {

// One zone per entry, in order, its label without bidirectional and control characters; no band
// for any of them without a positive TjMax.
std::vector<TempZone> zones_with_bands(std::vector<ZoneEntry> entries,
                                       std::optional<float> tjmax_celsius);

} // namespace quorvane
