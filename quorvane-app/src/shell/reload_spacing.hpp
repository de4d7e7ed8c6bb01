#pragma once
// When a page whose renderer ended is loaded again: at once, unless the last reload was less than
// the settle time ago; then at the end of that time, never dropped and never twice. The Windows
// page view keeps the timer; the rule is here.

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvane::shell {

enum class ReloadWhen : std::uint8_t { Now, Later, AlreadyWaiting };

struct ReloadStep {
    ReloadWhen when = ReloadWhen::Now;
    // For Later: how long until the settle time is over.
    std::chrono::milliseconds wait{0};
};

class ReloadSpacing {
  public:
    using Time = std::chrono::steady_clock::time_point;

    // A renderer ended at now.
    ReloadStep renderer_ended(Time now) const;
    // The reload that renderer_ended put off waits for its time.
    void put_off() { waiting_ = true; }
    // The put-off reload's time came: whether it is to be done now (once).
    bool take_due() {
        const bool due = waiting_;
        waiting_ = false;
        return due;
    }
    void reloaded(Time now) { last_reload_ = now; }
    // The page went: a reload put off goes with it. Whether one was waiting.
    bool cancel() { return take_due(); }

  private:
    std::optional<Time> last_reload_;
    bool waiting_ = false;
};

} // namespace quorvane::shell
