#pragma once
// The application's periods, each named once here: how often each of its jobs runs, how long a
// change waits before it is shown or done again, and how far back the graph reaches. The page's
// poll is filled into the page when it is built. The sampling loop counts ticks of the counter
// period, so its other cadences are kept here as times and turned into tick counts; a period that
// is not a whole number of ticks does not build.

#include <chrono>
#include <cstddef>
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
// A point of the graph, and how far back the graph reaches.
inline constexpr milliseconds history_period{1000};
inline constexpr milliseconds history_span{std::chrono::minutes(5)};
// A save of the disk baseline, when it has changed.
inline constexpr milliseconds baseline_save_period{60000};
// How long a higher tier must hold before it is shown, and a lower one.
inline constexpr milliseconds tier_rise_delay{1500};
inline constexpr milliseconds tier_fall_delay{6000};
// The whole disks are listed again (on Linux, where the counters add them up one by one).
inline constexpr milliseconds disk_listing_period{30000};

// The other threads wait their own periods.
inline constexpr milliseconds docker_period{10000};
inline constexpr milliseconds topmost_period{400};
// At most one show per this period, whatever a peer does with the channel.
inline constexpr milliseconds show_spacing{250};

// The tray icon, refused by a shell that has just restarted, is added again after this.
inline constexpr milliseconds tray_add_retry_period{1000};

// The page asks for the status again (filled into the page as its POLL_MS).
inline constexpr milliseconds page_poll_period{2000};

// The Windows page view. The runtime's answer to a whole start or rebuild (the environment and
// every page view together) within one deadline: one that never answers would leave a dead window.
inline constexpr std::chrono::seconds runtime_answer_limit{30};
// A renderer that ends again this soon after a reload is reloaded at the end of this time, not in
// a loop.
inline constexpr std::chrono::seconds reload_settle{10};
// The span in which the browser process's exits are counted against the rebuilds allowed.
inline constexpr std::chrono::minutes rebuild_window{10};
// The pauses between the attempts of one rebuild: the first, doubled after each failed attempt
// up to the longest.
inline constexpr std::chrono::seconds first_rebuild_pause{1};
inline constexpr std::chrono::seconds longest_rebuild_pause{8};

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
static_assert(history_span % history_period == milliseconds::zero(),
              "the graph spans whole history points");

inline constexpr std::uint32_t process_ticks = ticks_in(process_period);
inline constexpr std::uint32_t history_ticks = ticks_in(history_period);
inline constexpr std::uint32_t baseline_save_ticks = ticks_in(baseline_save_period);
// The graph's length in points.
inline constexpr std::size_t history_points = history_span / history_period;

} // namespace quorvane::cadences
