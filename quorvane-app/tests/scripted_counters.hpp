#pragma once
// A counter source for the sampling loop's tests and benchmark.

#include <deque>
#include <optional>

#include "counters/counter_set.hpp"
#include "shell.hpp"

namespace quorvane::testing {

// Counters that answer from a script: each sample takes the next entry, a missing entry fails
// the collection. An empty script repeats the last sample.
class ScriptedCounters final : public CounterSource {
  public:
    std::expected<CounterSample, CounterError> sample() override {
        if (script.empty()) {
            return current;
        }
        const auto next = script.front();
        script.pop_front();
        if (!next) {
            return std::unexpected(CounterError{CounterErrorKind::CollectFailed, {}});
        }
        current = *next;
        return current;
    }

    std::deque<std::optional<CounterSample>> script;
    CounterSample current;
};

// A tray configuration with only its id.
inline shell::TrayConfig quiet_tray() {
    shell::TrayConfig config;
    config.id = "quorvane";
    return config;
}

} // namespace quorvane::testing
