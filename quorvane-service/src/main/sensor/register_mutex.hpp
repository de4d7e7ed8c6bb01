#pragma once
// The machine-wide mutex that hardware-monitoring programs share around processor and chipset
// register access. Held, if it could be had within 500 ms, for the lifetime of the lock; the
// reads go ahead either way.

#include "unique_handle.hpp"

namespace quorvane {

class RegisterMutexLock {
  public:
    RegisterMutexLock();
    RegisterMutexLock(const RegisterMutexLock &) = delete;
    RegisterMutexLock &operator=(const RegisterMutexLock &) = delete;
    ~RegisterMutexLock();

  private:
    // The mutex's handle (Windows only), closed after the mutex is released.
    struct MutexTraits {
        using type = void *;
        static constexpr type invalid() noexcept { return nullptr; }
        static void close(type handle) noexcept;
    };
    unique_handle<MutexTraits> handle_;
    bool owned_ = false;
};

} // namespace quorvane
