/*
 * Creates the shared Status and copies it out, falling back to the default record when the lock is
 * poisoned.
 */
#include "status/shared_status.hpp"

namespace quorvane {

std::shared_ptr<SharedStatus> make_shared_status() {
    return std::make_shared<SharedStatus>(status_default());
}

Status read_status(SharedStatus &shared) {
    auto guard = shared.lock();
    if (guard.poisoned()) {
        return status_default();
    }
    return *guard;
}

} // namespace quorvane
