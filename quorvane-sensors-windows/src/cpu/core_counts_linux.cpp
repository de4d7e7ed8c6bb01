/*
 * Reads this machine's counts from the sysfs files under the root folder "/".
 */
#include "core_counts.hpp"

namespace quorvane {

std::optional<CoreCounts> core_counts() { return sysfs_core_counts("/"); }

} // namespace quorvane
