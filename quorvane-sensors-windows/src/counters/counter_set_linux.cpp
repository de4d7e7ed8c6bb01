#include "counter_set.hpp"

#include "proc_counters.hpp"

namespace quorvane {

CounterOpening open_counters() {
    return std::make_unique<ProcCounterSource>("/", [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    });
}

std::optional<double> total_memory_mb() { return proc_total_memory_mb("/"); }

} // namespace quorvane
