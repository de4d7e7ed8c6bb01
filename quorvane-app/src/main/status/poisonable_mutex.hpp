#pragma once
// A value behind one mutex that is marked broken ("poisoned") when a holder fails while holding
// it: the value may then be half written, so later holders are told and choose a fallback
// (readers take a default, writers skip) instead of trusting it. Never fatal.

#include <exception>
#include <mutex>
#include <utility>

namespace quorvane {

template <typename T> class PoisonableMutex {
  public:
    // Holds the lock for as long as it lives. A guard left by an exception poisons the mutex.
    class Guard {
      public:
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_at_lock_) {
                owner_.poisoned_ = true;
            }
        }

        // True when an earlier holder failed: the value must not be trusted.
        bool poisoned() const { return owner_.poisoned_; }

        // For a holder that fails without an exception and may have left the value half done.
        void poison() { owner_.poisoned_ = true; }

        T &operator*() { return owner_.value_; }
        T *operator->() { return &owner_.value_; }

      private:
        friend class PoisonableMutex;
        explicit Guard(PoisonableMutex &owner)
            : owner_(owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}

        PoisonableMutex &owner_;
        std::lock_guard<std::mutex> lock_;
        int exceptions_at_lock_;
    };

    explicit PoisonableMutex(T value) : value_(std::move(value)) {}
    PoisonableMutex(const PoisonableMutex &) = delete;
    PoisonableMutex &operator=(const PoisonableMutex &) = delete;

    Guard lock() { return Guard(*this); }

  private:
    std::mutex mutex_;
    bool poisoned_ = false; // written and read only under mutex_
    T value_;
};

} // namespace quorvane
