/*
 * Takes the shared register mutex for the lifetime of RegisterMutexLock, waiting at most 500 ms;
 * an abandoned mutex still counts as owned.
 */
#include <windows.h>

#include "sensor/register_mutex.hpp"

namespace quorvane {
namespace {

constexpr DWORD wait_ms = 500;

} // namespace

void RegisterMutexLock::MutexTraits::close(void *handle) noexcept { CloseHandle(handle); }

RegisterMutexLock::RegisterMutexLock()
    : handle_(CreateMutexW(nullptr, FALSE, L"Global\\Access_PCI")) {
    if (handle_) {
        const DWORD result = WaitForSingleObject(handle_.get(), wait_ms);
        owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
}

// The handle itself is closed afterwards, when handle_ is destroyed.
RegisterMutexLock::~RegisterMutexLock() {
    if (owned_) {
        ReleaseMutex(handle_.get());
    }
}

} // namespace quorvane
