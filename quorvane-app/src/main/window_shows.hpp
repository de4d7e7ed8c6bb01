#pragma once
// Later launches' requests for the window, which this copy answers from the moment it holds the
// instance lock: a start may take long (a runtime that answers late), and a launch made meanwhile
// must not be told that nobody answers. A request that comes before the window exists is kept and
// carried out once it does; several such come to one show.

#include <functional>
#include <mutex>

namespace quorvane {

class WindowShows {
  public:
    // From any thread: shows the window now when it exists, or keeps the request until it does.
    void request();

    // Once the window exists (the set-up step, on the event loop's thread): carries out a kept
    // request, and from then on each one as it comes, with show.
    void open(std::function<void()> show);

  private:
    std::mutex mutex_;
    std::function<void()> show_;
    bool kept_ = false;
};

} // namespace quorvane
