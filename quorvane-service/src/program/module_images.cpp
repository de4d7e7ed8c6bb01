#include "sensor/module_images.hpp"

#include <cstddef>

namespace quorvane {
namespace embedded {
extern const unsigned char pawnio_intel_module[];
extern const std::size_t pawnio_intel_module_size;
extern const unsigned char pawnio_amd_module[];
extern const std::size_t pawnio_amd_module_size;
extern const unsigned char pawnio_pm_table_module[];
extern const std::size_t pawnio_pm_table_module_size;
} // namespace embedded

ModuleImages module_images() {
    return {
        {embedded::pawnio_intel_module, embedded::pawnio_intel_module_size},
        {embedded::pawnio_amd_module, embedded::pawnio_amd_module_size},
        {embedded::pawnio_pm_table_module, embedded::pawnio_pm_table_module_size},
    };
}

} // namespace quorvane
