#pragma once
// The document that a page view shows, as the answers to its calls find it: an answer goes only
// to the document that asked (each navigation, reload and rebuild starts a new one), and to no
// view once the view is released. Used on the event-loop thread only. View is the runtime's view
// reference, false when empty.

#include <cstdint>
#include <utility>

namespace quorvane::shell {

template <class View> class PageDocument {
  public:
    // The page view was made: it shows a new document.
    void show(View view) {
        view_ = std::move(view);
        renew();
    }
    // A navigation, reload or rebuild started: what the page asked before belongs to another
    // document.
    void renew() { ++generation_; }
    void release() {
        view_ = View();
        renew();
    }
    std::uint64_t generation() const { return generation_; }
    // The view that an answer for the document of that generation goes to; null once that
    // document is gone.
    const View *view_for(std::uint64_t generation) const {
        return view_ && generation == generation_ ? &view_ : nullptr;
    }

  private:
    View view_{};
    std::uint64_t generation_ = 0;
};

} // namespace quorvane::shell
