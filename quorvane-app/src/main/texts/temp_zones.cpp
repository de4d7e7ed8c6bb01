#include "texts/temp_zones.hpp"

#include <utility>

#include "text/lower_case.hpp"
#include "text/shown_name.hpp"
#include "thermal_band.hpp"

namespace quorvane {

std::vector<TempZone> zones_with_bands(std::vector<ZoneEntry> entries,
                                       std::optional<float> tjmax_celsius) {
    std::vector<TempZone> zones;
    zones.reserve(entries.size());
    for (ZoneEntry &entry : entries) {
        std::optional<std::string> band;
        if (const auto banded = thermal_band(entry.celsius, tjmax_celsius)) {
            band = text::lower_case(thermal_band_text(*banded));
        }
        // A label comes from another process: a reordering control must not make it read as
        // another zone's, as with every other shown name.
        zones.push_back({text::shown_name(entry.label), entry.celsius, std::move(band)});
    }
    return zones;
}

} // namespace quorvane
