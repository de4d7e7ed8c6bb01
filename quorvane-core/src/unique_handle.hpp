#pragma once
// The one owner of an operating-system handle: a file descriptor, a kernel object, a service or
// a download session. Traits name the handle's type, its invalid value and how it is closed:
//
//   struct Traits {
//       using type = int;
//       static type invalid() noexcept;   // what a failed open returns
//       static void close(type) noexcept; // called once for every valid handle
//   };

#include <utility>

namespace quorvane {

template <class Traits> class unique_handle {
  public:
    using type = typename Traits::type;

    unique_handle() noexcept = default;
    // Takes ownership of a handle, which may be the invalid one.
    explicit unique_handle(type handle) noexcept : handle_(handle) {}
    unique_handle(unique_handle &&other) noexcept : handle_(other.release()) {}
    unique_handle &operator=(unique_handle &&other) noexcept {
        reset(other.release());
        return *this;
    }
    unique_handle(const unique_handle &) = delete;
    unique_handle &operator=(const unique_handle &) = delete;
    ~unique_handle() { reset(); }

    type get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Traits::invalid(); }

    // Gives the handle up without closing it.
    type release() noexcept { return std::exchange(handle_, Traits::invalid()); }

    // Closes the handle held, if any, and holds `handle` instead.
    void reset(type handle = Traits::invalid()) noexcept {
        const type old = std::exchange(handle_, handle);
        if (old != Traits::invalid()) {
            Traits::close(old);
        }
    }

    // Closes the handle held and gives the out-parameter that an opening call fills.
    type *put() noexcept {
        reset();
        return &handle_;
    }

  private:
    type handle_ = Traits::invalid();
};

} // namespace quorvane
