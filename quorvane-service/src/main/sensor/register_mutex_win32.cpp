#include <windows.h>

#include "sensor/register_mutex.hpp"

namespace quorvane {
namespace {

constexpr DWORD wait_ms = 500;

} // namespace

RegisterMutexLock::RegisterMutexLock() {
    handle_ = CreateMutexW(nullptr, FALSE, L"Global\\Access_PCI");
    if (handle_ != nullptr) {
        const DWORD result = WaitForSingleObject(handle_, wait_ms);
        owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
}

RegisterMutexLock::~RegisterMutexLock() {
    if (owned_) {
        ReleaseMutex(handle_);
    }
    if (handle_ != nullptr) {
        CloseHandle(handle_);
    }
}

} // namespace quorvane
