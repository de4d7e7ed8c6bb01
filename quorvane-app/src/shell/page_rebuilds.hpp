#pragma once
// How the page views are built anew after the runtime's browser process ended: at most a few
// rebuilds in a while, each within one deadline, its attempts spaced by growing pauses. The
// Windows page view reads the clock and makes the runtime's calls; the rules are here.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::shell {

using SteadyTime = std::chrono::steady_clock::time_point;

// Counts the rebuilds after the browser process's exits, one per exit however many attempts it
// takes: a runtime that dies after every rebuild is given up on rather than rebuilt for ever.
class RebuildBudget {
  public:
    // One more rebuild at now; false when the recent ones used up what is allowed.
    bool take(SteadyTime now);
    // Why the program gives up once take has said no.
    static std::string spent_text();

  private:
    std::vector<SteadyTime> taken_;
};

// When the next attempt of one rebuild starts, after failed_attempts (at least 1) of them failed,
// the last at now; none when that would be at or past the rebuild's deadline.
std::optional<SteadyTime> next_rebuild_attempt(std::size_t failed_attempts, SteadyTime now,
                                               SteadyTime deadline);

// A span in words: whole minutes in minutes, else seconds ("10 minutes", "1 second").
std::string duration_words(std::chrono::seconds span);

} // namespace quorvane::shell
