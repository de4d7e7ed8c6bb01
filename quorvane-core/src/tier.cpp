/*
 * Chooses a tier and its cause from findings and resource stalls, then steadies the shown tier
 * over time. classify_tier compares the most severe finding with the tier that the dominant stall
 * implies. tier_hysteresis records each classification in a deque of timed events. The shown tier
 * rises only when every event across rise_ms is above it, and falls only when every event across
 * fall_ms is below it. Pruning from the front of the deque relies on the events arriving in time
 * order.
 */
#include "tier.hpp"

#include <algorithm>
#include <limits>

#include "attribution/attribution.hpp"
#include "pressure/stall_thresholds.hpp"

namespace quorvane {
namespace {

Tier stall_tier(float value) {
    if (value >= strained_stall) {
        return Tier::Strained;
    }
    if (value >= braced_stall) {
        return Tier::Braced;
    }
    return Tier::Easy;
}

const CoreFinding* most_severe(std::span<const CoreFinding> findings) {
    const CoreFinding* worst = nullptr;
    for (const CoreFinding& finding : findings) {
        // Because of >=, the later of two equally severe findings wins; an empty span gives null.
        if (worst == nullptr || finding.severity >= worst->severity) {
            worst = &finding;
        }
    }
    return worst;
}

// Saturating arithmetic, so a time near zero or a very long window clamps to 0 or to the maximum
// instead of wrapping.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a < b ? 0 : a - b; }

std::uint64_t saturating_double(std::uint64_t v) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    return v > max / 2 ? max : v * 2;
}

Classification classification_of(const TierEvent& event) {
    return {event.tier, event.cause_kind, event.cause_index};
}

// The event chosen among those at or after start: the lowest (or highest) tier, oldest first.
template <typename Better>
const TierEvent& pick_in_window(const std::deque<TierEvent>& events, std::uint64_t start,
                                Better better) {
    const TierEvent* chosen = nullptr;
    for (const TierEvent& event : events) {
        if (event.at_ms < start) {
            continue;
        }
        if (chosen == nullptr || better(event.tier, chosen->tier)) {
            chosen = &event;
        }
    }
    // Callers first check that the history reaches back to start, and the newest event is at
    // now_ms, which is at or after start; so at least one event qualifies and chosen is set.
    return *chosen;
}

} // namespace

Classification classify_tier(std::span<const CoreFinding> findings, const Stalls& stalls) {
    const CoreFinding* worst = most_severe(findings);
    // With no finding the level is 0, so any stall tier whose value is above 0 takes over below.
    const auto finding_level = worst ? static_cast<std::uint8_t>(worst->severity) : 0;
    const DominantResource dominant = dominant_resource(stalls);
    const Tier from_stall = stall_tier(dominant.stall);

    // The stall tier wins only when it is strictly higher; on a tie, the finding is named as the
    // cause.
    if (finding_level < static_cast<std::uint8_t>(from_stall)) {
        return {from_stall, cause_pressure, static_cast<std::uint8_t>(dominant.resource)};
    }
    if (worst != nullptr && worst->severity != Severity::Ok) {
        return {static_cast<Tier>(worst->severity), cause_finding,
                static_cast<std::uint8_t>(worst->kind)};
    }
    return {Tier::Easy, cause_none, 0};
}

TierHysteresis new_tier_hysteresis(std::uint64_t rise_ms, std::uint64_t fall_ms) {
    TierHysteresis state;
    state.rise_ms = rise_ms;
    state.fall_ms = fall_ms;
    return state;
}

Classification tier_hysteresis(TierHysteresis& state, Classification candidate,
                               std::uint64_t now_ms) {
    state.candidate = candidate;
    state.events.push_back({now_ms, candidate.tier, candidate.cause_kind, candidate.cause_index});

    // Events older than twice the longer window are dropped, but one is always kept so front() is
    // valid. E.g. rise 3000 and fall 10000 at now 50000 give a cut-off of 30000.
    const std::uint64_t horizon = saturating_double(std::max(state.rise_ms, state.fall_ms));
    const std::uint64_t cut_off = saturating_sub(now_ms, horizon);
    while (state.events.size() > 1 && state.events.front().at_ms < cut_off) {
        state.events.pop_front();
    }
    const std::uint64_t oldest = state.events.front().at_ms;

    const std::uint64_t rise_start = saturating_sub(now_ms, state.rise_ms);
    // A rise is judged only once the history reaches back rise_ms; otherwise a short burst could
    // look sustained.
    if (oldest <= rise_start) {
        const TierEvent& lowest =
            pick_in_window(state.events, rise_start, [](Tier a, Tier b) { return a < b; });
        // If the lowest tier in the window is above the shown tier, every event in the window was
        // higher. The shown tier then rises to that lowest tier, not to the newest one.
        if (lowest.tier > state.shown.tier) {
            state.shown = classification_of(lowest);
            return state.shown;
        }
    }

    const std::uint64_t fall_start = saturating_sub(now_ms, state.fall_ms);
    if (oldest <= fall_start) {
        const TierEvent& highest =
            pick_in_window(state.events, fall_start, [](Tier a, Tier b) { return a > b; });
        // If the highest tier across fall_ms is below the shown tier, every event in that window
        // was lower, and the shown tier falls to that highest tier.
        if (highest.tier < state.shown.tier) {
            state.shown = classification_of(highest);
            return state.shown;
        }
    }

    // When the tier is unchanged, the cause is taken from the latest classification so it stays
    // current.
    if (state.shown.tier == candidate.tier) {
        state.shown.cause_kind = candidate.cause_kind;
        state.shown.cause_index = candidate.cause_index;
    }
    return state.shown;
}

} // namespace quorvane
