#pragma once
// The machine-wide mutex that hardware-monitoring programs share around processor and chipset
// register access. Held, if it could be had within 500 ms, for the lifetime of the lock; the
// reads go ahead either way.

namespace quorvane {

class RegisterMutexLock {
  public:
    RegisterMutexLock();
    RegisterMutexLock(const RegisterMutexLock &) = delete;
    RegisterMutexLock &operator=(const RegisterMutexLock &) = delete;
    ~RegisterMutexLock();

  private:
    void *handle_ = nullptr;
    bool owned_ = false;
};

} // namespace quorvane
