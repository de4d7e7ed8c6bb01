#include "sensor/register_mutex.hpp"

namespace quorvane {

// Linux has no machine-wide mutex of that name: the reads go ahead as when it is not obtained.
void RegisterMutexLock::MutexTraits::close(void *) noexcept {}

RegisterMutexLock::RegisterMutexLock() = default;
RegisterMutexLock::~RegisterMutexLock() = default;

} // namespace quorvane
