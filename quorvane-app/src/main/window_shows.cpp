/*
 * Hands each request to the show callback once open has stored it, and until then records a single
 * pending request that open carries out.
 */
#include "window_shows.hpp"

#include <utility>

namespace quorvane {

void WindowShows::request() {
    std::function<void()> show;
    {
        const std::lock_guard hold(mutex_);
        if (!show_) {
            kept_ = true;
            return;
        }
        show = show_;
    }
    // The callback runs outside the lock, so a show that leads to another request does not block
    // on the non-recursive mutex.
    show();
}

void WindowShows::open(std::function<void()> show) {
    bool kept = false;
    {
        const std::lock_guard hold(mutex_);
        show_ = show;
        kept = std::exchange(kept_, false);
    }
    if (kept) {
        show();
    }
}

} // namespace quorvane
