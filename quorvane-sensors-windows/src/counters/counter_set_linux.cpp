#include "counter_set.hpp"

#include "proc_counters.hpp"

namespace quorvane {

std::unique_ptr<CounterQuery> open_counter_query() {
    return std::make_unique<ProcCounterQuery>("/", [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    });
}

std::optional<double> total_memory_mb() { return proc_total_memory_mb("/"); }

} // namespace quorvane
