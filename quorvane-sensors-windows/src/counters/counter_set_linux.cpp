/*
 * Opens the Linux counters as a source over the root folder, stamped by the steady clock, and
 * reads total memory from that same root.
 */
#include "counter_set.hpp"

#include "proc_counters.hpp"

namespace quorvane {

CounterOpening open_counters(std::chrono::milliseconds disk_listing_period) {
    return std::make_unique<ProcCounterSource>(
        "/",
        [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        },
        disk_listing_period);
}

std::optional<double> total_memory_mb() { return proc_total_memory_mb("/"); }

} // namespace quorvane
