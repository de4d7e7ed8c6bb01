/*
 * Turns two readings of a wrapping 32-bit energy counter into watts, keeping the previous reading
 * in EnergyCounterState.
 */
#include "sensor/energy_counter.hpp"

#include <cmath>

namespace quorvane {
namespace {

constexpr float max_watts = 1000.0F;
constexpr double counter_span = 4294967296.0;

} // namespace

std::optional<float> energy_sample(EnergyCounterState &state, std::uint32_t counter,
                                   std::uint64_t tick) {
    const bool valid =
        state.state == EnergyCounterState::Stage::PreviousSampleHeld && tick > state.previous_tick;
    const std::uint32_t previous_counter = state.previous_counter;
    const std::uint64_t previous_tick = state.previous_tick;
    // The new reading replaces the old one even when no result is given. The first call therefore
    // only seeds the state, and a tick that did not advance restarts from this reading.
    state.state = EnergyCounterState::Stage::PreviousSampleHeld;
    state.previous_counter = counter;
    state.previous_tick = tick;
    if (!valid) {
        return std::nullopt;
    }
    // The counter is taken to have wrapped at most once between two samples.
    const double delta =
        counter >= previous_counter
            ? static_cast<double>(counter - previous_counter)
            : static_cast<double>(counter) + counter_span - static_cast<double>(previous_counter);
    const double seconds = static_cast<double>(tick - previous_tick) / 1000.0;
    // For example, with a unit of 2^-16 J, 655360 steps over 500 ms give 10 J / 0.5 s = 20 W; 1000
    // W or more is dropped.
    const auto watts = static_cast<float>(delta * state.unit / seconds);
    if (!std::isfinite(watts) || watts < 0.0F || watts >= max_watts) {
        return std::nullopt;
    }
    return watts;
}

} // namespace quorvane
