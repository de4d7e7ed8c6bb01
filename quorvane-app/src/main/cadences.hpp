#pragma once
// How often the application does each of its periodic jobs. The sampling loop counts ticks of the
// counter period, so its other cadences are kept here as times and turned into tick counts; a
// period that is not a whole number of ticks does not build.

#include <chrono>
#include <cstdint>

namespace quorvane::cadences {

using std::chrono::milliseconds;

// The sampling loop's tick: the wait before each collection of the counters.
inline constexpr milliseconds counter_period{500};
// A process sample (the costliest step of a tick).
inline constexpr milliseconds process_period{2000};
// How old a process's proportional memory read may grow before it is renewed (in turn, within
// the sampler's budget of reads).
inline constexpr milliseconds share_period{10000};
// A point of the five-minute graph.
inline constexpr milliseconds history_period{1000};
// A save of the disk baseline, when it has changed.
inline constexpr milliseconds baseline_save_period{60000};

// The other threads wait their own periods.
inline constexpr milliseconds docker_period{10000};
inline constexpr milliseconds topmost_period{400};

// How many counted ticks one period spans.
consteval std::uint32_t ticks_in(milliseconds period) {
    return static_cast<std::uint32_t>(period / counter_period);
}
consteval bool whole_ticks(milliseconds period) {
    return period % counter_period == milliseconds::zero() && period >= counter_period;
}

static_assert(whole_ticks(process_period), "processes are sampled on whole ticks");
static_assert(whole_ticks(history_period), "history points are added on whole ticks");
static_assert(whole_ticks(baseline_save_period), "the baseline is saved on whole ticks");

inline constexpr std::uint32_t process_ticks = ticks_in(process_period);
inline constexpr std::uint32_t history_ticks = ticks_in(history_period);
inline constexpr std::uint32_t baseline_save_ticks = ticks_in(baseline_save_period);

} // namespace quorvane::cadences
