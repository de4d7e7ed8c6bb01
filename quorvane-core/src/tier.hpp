#pragma once
// The tier candidate of one tick and the hysteresis that decides which tier is shown.

#include <cstdint>
#include <deque>
#include <span>

#include "analysis_records.hpp"

namespace quorvane {

struct TierEvent {
    std::uint64_t at_ms = 0;
    Tier tier = Tier::Easy;
    std::uint8_t cause_kind = cause_none;
    std::uint8_t cause_index = 0;
};

struct TierHysteresis {
    std::deque<TierEvent> events;
    std::uint64_t rise_ms = 0;
    std::uint64_t fall_ms = 0;
    Classification shown;
    Classification candidate;
};

// The tier this tick's findings and stalls call for, with what decided it.
Classification classify_tier(std::span<const CoreFinding> findings, const Stalls& stalls);

TierHysteresis new_tier_hysteresis(std::uint64_t rise_ms, std::uint64_t fall_ms);

// Feeds one candidate observed at now_ms and returns the classification now shown.
Classification tier_hysteresis(TierHysteresis& state, Classification candidate,
                               std::uint64_t now_ms);

} // namespace quorvane
