#pragma once
// What the sampling thread learns about the processor and the machine once, at its start.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "analysis_records.hpp"
#include "cpu/core_counts.hpp"
#include "spec_database.hpp"

namespace quorvane {

struct ProcessorInputs {
    SpecFile database;
    std::optional<CpuIdentity> identity;
    std::optional<std::string> brand;
    std::uint32_t logical = 1; // at least 1
    std::optional<CpuSpec> spec;
    std::optional<CoreCounts> core_counts;
    double total_mb = 0.0; // 0 when unavailable
};

// The machine's answers, each asked once and in this order after the database; the system's
// own in the program, fakes in the tests.
struct ProcessorSources {
    std::function<std::optional<CpuIdentity>()> identify;
    std::function<std::optional<std::string>()> brand;
    std::function<std::uint32_t()> reported_logical; // 0 when the system reports none
    std::function<std::optional<CoreCounts>()> core_counts;
    std::function<std::optional<double>()> total_memory_mb;
};

// This machine's answers.
ProcessorSources system_processor_sources();

// The text with which the sampling thread stops when the built-in database does not parse.
std::string database_stop_message(const SpecDatabaseError &error);

// The inputs in their order, or the stop message when the database does not parse.
std::expected<ProcessorInputs, std::string>
read_processor_inputs(std::expected<SpecFile, SpecDatabaseError> database,
                      const ProcessorSources &sources);

// The thread count the lookup is given: the logical count, at most 255.
std::uint8_t lookup_threads(std::uint32_t logical);

} // namespace quorvane
