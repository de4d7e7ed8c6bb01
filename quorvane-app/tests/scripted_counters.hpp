#pragma once
// A counter query for the sampling loop's tests and benchmark.

#include <deque>
#include <optional>
#include <string_view>

#include "counters/counter_set.hpp"
#include "shell.hpp"

namespace quorvane::testing {

// Counters that answer from a script: each collection takes the next entry, a missing entry
// fails the collection. An empty script repeats the last sample.
class ScriptedQuery final : public CounterQuery {
  public:
    std::optional<CounterHandle> add_counter(std::string_view path) override {
        const auto index = counter_index(path);
        if (!index) {
            return std::nullopt;
        }
        return static_cast<CounterHandle>(*index);
    }
    bool collect() override {
        if (script.empty()) {
            return true;
        }
        const auto next = script.front();
        script.pop_front();
        if (!next) {
            return false;
        }
        current = *next;
        return true;
    }
    std::optional<double> formatted_value(CounterHandle counter) override {
        return current.*counter_fields[counter];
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
