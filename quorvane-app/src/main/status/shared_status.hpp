#pragma once
// The application's one Status, shared between the sampling thread (writer) and the page's
// status command (reader).

#include <memory>

#include "status/poisonable_mutex.hpp"
#include "status/status.hpp"

namespace quorvane {

using SharedStatus = PoisonableMutex<Status>;

// Created once at start-up, holding the default record.
std::shared_ptr<SharedStatus> make_shared_status();

// A deep copy of the stored record, or the default one when the lock is poisoned. The caller
// writes the JSON after the lock is released.
Status read_status(SharedStatus &shared);

} // namespace quorvane
