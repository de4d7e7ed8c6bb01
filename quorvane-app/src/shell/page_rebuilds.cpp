/*
 * Holds the rules for building the page anew after the browser process ends. RebuildBudget keeps
 * the times of recent rebuilds in a sliding window. next_rebuild_attempt spaces the attempts
 * within one rebuild by doubling pauses, capped at the longest pause and bounded by the rebuild's
 * deadline. duration_words renders spans for the give-up text.
 */
#include "page_rebuilds.hpp"

#include <algorithm>

#include "cadences.hpp"

namespace quorvane::shell {
namespace {

// At most this many rebuilds within the rebuild window.
constexpr std::size_t most_rebuilds = 5;

std::string counted(long long count, const char *unit) {
    // For example, (1, "minute") gives "1 minute", (0, "second") gives "0 seconds" and (90,
    // "second") gives "90 seconds".
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// The first pause is used for 0 or 1 failed attempts, and each further failure doubles it. For
// example, 3 failures give four times the first pause. Doubling stops once the longest pause is
// reached, and the final min clips any overshoot.
std::chrono::seconds pause_after(std::size_t failed_attempts) {
    std::chrono::seconds pause = cadences::first_rebuild_pause;
    for (std::size_t failed = 1;
         failed < failed_attempts && pause < cadences::longest_rebuild_pause; ++failed) {
        pause *= 2;
    }
    return std::min(pause, std::chrono::seconds(cadences::longest_rebuild_pause));
}

} // namespace

bool RebuildBudget::take(SteadyTime now) {
    // Only rebuilds younger than the window are counted. With five still inside it, a sixth is
    // refused and not recorded, so a refusal does not push the window's end further away.
    std::erase_if(taken_,
                  [now](SteadyTime taken) { return now - taken >= cadences::rebuild_window; });
    if (taken_.size() >= most_rebuilds) {
        return false;
    }
    taken_.push_back(now);
    return true;
}

std::string RebuildBudget::spent_text() {
    return "the WebView2 runtime kept ending: its page was built anew " +
           std::to_string(most_rebuilds) + " times within " +
           duration_words(cadences::rebuild_window);
}

std::optional<SteadyTime> next_rebuild_attempt(std::size_t failed_attempts, SteadyTime now,
                                               SteadyTime deadline) {
    const SteadyTime next = now + pause_after(failed_attempts);
    if (next >= deadline) {
        return std::nullopt;
    }
    return next;
}

std::string duration_words(std::chrono::seconds span) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(span);
    // Zero is excluded so that it reads "0 seconds". 600 s gives "10 minutes", while 90 s is no
    // whole minute and gives "90 seconds".
    if (span.count() != 0 && minutes == span) {
        return counted(minutes.count(), "minute");
    }
    return counted(span.count(), "second");
}

} // namespace quorvane::shell
