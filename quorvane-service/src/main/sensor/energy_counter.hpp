#pragma once
// Package power as the growth of the wrapping 32-bit energy counter between two samples.

#include <cstdint>
#include <optional>

namespace quorvane {

struct EnergyCounterState {
    enum class Stage : std::uint8_t { UnitUnknown, NoPreviousSample, PreviousSampleHeld };
    Stage state = Stage::UnitUnknown;
    std::uint32_t previous_counter = 0;
    std::uint64_t previous_tick = 0;
    double unit = 0.0;
};

// Takes one counter reading at tick (ms) into a state whose unit is known; the watts since the
// previous reading when there was one, earlier in time, and the result is plausible.
std::optional<float> energy_sample(EnergyCounterState &state, std::uint32_t counter,
                                   std::uint64_t tick);

} // namespace quorvane
