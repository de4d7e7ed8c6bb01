/*
 * Decides from the last reload time and the waiting flag whether a page whose renderer ended
 * reloads now, later, or is already waiting.
 */
#include "reload_spacing.hpp"

#include "cadences.hpp"

namespace quorvane::shell {

ReloadStep ReloadSpacing::renderer_ended(Time now) const {
    if (waiting_) {
        return ReloadStep{.when = ReloadWhen::AlreadyWaiting};
    }
    // Inside the settle window the wait is rounded up to whole milliseconds, so the timer cannot
    // fire before the window ends.
    if (last_reload_ && now - *last_reload_ < cadences::reload_settle) {
        return ReloadStep{.when = ReloadWhen::Later,
                          .wait = std::chrono::ceil<std::chrono::milliseconds>(
                              *last_reload_ + cadences::reload_settle - now)};
    }
    return ReloadStep{.when = ReloadWhen::Now};
}

} // namespace quorvane::shell
