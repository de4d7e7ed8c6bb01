/*
 * Returns the three embedded module images, each as its bytes and their size, in a fixed order:
 * Intel, then AMD, then the power-management table.
 */
#include "sensor/module_images.hpp"

#include "embedded/pawnio_amd_module.hpp"
#include "embedded/pawnio_intel_module.hpp"
#include "embedded/pawnio_pm_table_module.hpp"

namespace quorvane {

ModuleImages module_images() {
    return {
        {embedded::pawnio_intel_module, embedded::pawnio_intel_module_size},
        {embedded::pawnio_amd_module, embedded::pawnio_amd_module_size},
        {embedded::pawnio_pm_table_module, embedded::pawnio_pm_table_module_size},
    };
}

} // namespace quorvane
