/*
 * Gathers, once, the processor and machine facts that the sampling thread needs: the parsed spec
 * database, the identity and brand, the logical count, a spec match, the core counts and the
 * memory size, with each source called in a fixed order.
 */
#include "loop/processor_inputs.hpp"

#include <algorithm>
#include <utility>

#include "counters/counter_set.hpp"
#include "cpu/cpu_identification.hpp"
#include "cpu_spec_lookup.hpp"
#include "platform/logical_processors.hpp"

namespace quorvane {

ProcessorSources system_processor_sources() {
    return ProcessorSources{
        .identify = [] { return identify_cpu(); },
        .brand = [] { return cpu_brand(); },
        .reported_logical = [] { return reported_logical_processors(); },
        .core_counts = [] { return core_counts(); },
        .total_memory_mb = [] { return total_memory_mb(); },
    };
}

std::string database_stop_message(const SpecDatabaseError &error) {
    return "the embedded database must parse: " + error.text();
}

std::uint8_t lookup_threads(std::uint32_t logical) {
    // Clamped so that the narrowing cast cannot wrap: 300 logical processors are looked up as 255.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(logical, 255));
}

std::expected<ProcessorInputs, std::string>
read_processor_inputs(std::expected<SpecFile, SpecDatabaseError> database,
                      const ProcessorSources &sources) {
    if (!database) {
        // A database that does not parse ends the read before any source is asked.
        return std::unexpected(database_stop_message(database.error()));
    }
    ProcessorInputs inputs;
    inputs.database = std::move(*database);
    inputs.identity = sources.identify();
    inputs.brand = sources.brand();
    inputs.logical = logical_processor_count(sources.reported_logical());
    // The spec is looked up only when the processor was identified; no match leaves it absent.
    if (inputs.identity) {
        if (auto match = lookup_cpu_spec(inputs.database, *inputs.identity,
                                         lookup_threads(inputs.logical))) {
            inputs.spec = std::move(match->spec);
        }
    }
    inputs.core_counts = sources.core_counts();
    inputs.total_mb = sources.total_memory_mb().value_or(0.0);
    return inputs;
}

} // namespace quorvane
