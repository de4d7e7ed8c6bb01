#pragma once
// The driver framework's module images that the helper carries. They are the framework's own
// opaque data, built in from files named at configure time; a build without them carries empty
// images, and the sensor is then unavailable.

#include <span>

namespace quorvane {

struct ModuleImages {
    std::span<const unsigned char> intel;
    std::span<const unsigned char> amd;
    std::span<const unsigned char> pm_table;
};

// Defined by the image library that the program links.
ModuleImages module_images();

} // namespace quorvane
