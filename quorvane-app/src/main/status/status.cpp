/*
 * Builds the record shown before the first sample.
 */
#include "status/status.hpp"

namespace quorvane {

Status status_default() {
    Status status;
    status.tier = tier_text(Tier::Easy);
    status.reason = "Starting up.";
    return status;
}

} // namespace quorvane
