#pragma once
// Which database entry describes the running processor, and whether a reported base clock can
// be trusted.

#include <cstdint>
#include <optional>
#include <string_view>

#include "analysis_records.hpp"
#include "spec_database.hpp"

namespace quorvane {

struct SpecMatch {
    CpuSpec spec;
    // How many entries spec stands for: 1, or n for a merge of n.
    std::uint64_t candidates = 1;

    friend bool operator==(const SpecMatch &, const SpecMatch &) = default;
};

// Matches vendor, family and model (never stepping), prefers entries with the machine's thread
// count, and merges entries it cannot tell apart into the weakest claim of them all. threads is
// the logical-processor count capped at 255.
std::optional<SpecMatch> lookup_cpu_spec(const SpecFile &database, const CpuIdentity &identity,
                                         std::uint8_t threads);

// The clock a brand string names after its first '@' ("... @ 2.40GHz"), within 400..6000 MHz.
std::optional<std::uint32_t> brand_clock_mhz(std::string_view brand);

// mhz itself when it lies within 400..6000 and, where the brand names a clock, within 50 MHz
// of it.
std::optional<std::uint32_t> plausible_base_mhz(std::uint32_t mhz,
                                                std::optional<std::string_view> brand);

} // namespace quorvane
