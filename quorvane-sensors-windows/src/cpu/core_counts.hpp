#pragma once
// The number of physical cores and logical processors.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

namespace quorvane {

struct CoreCounts {
    std::uint32_t cores = 0;
    std::uint32_t threads = 0;

    friend bool operator==(const CoreCounts &, const CoreCounts &) = default;
};

// A processor-core information query in the manner of GetLogicalProcessorInformationEx: fills
// BUFFER (null to learn the length) and sets LENGTH to the bytes it needs or returned.
using ProcessorInformationQuery = std::function<bool(std::byte *buffer, std::uint32_t &length)>;

// Walks the SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX records of one RelationProcessorCore answer:
// one core per record, one thread per set bit of its group masks. Nothing when either count is 0.
std::optional<CoreCounts> count_processor_records(std::span<const std::byte> records);

// Asks the query for its length, then for the records, and counts them.
std::optional<CoreCounts> core_counts(const ProcessorInformationQuery &query);

// Cores as distinct (package, core) ids of the online processors under ROOT/sys, threads as the
// online processors.
std::optional<CoreCounts> sysfs_core_counts(const std::filesystem::path &root);

// This machine's counts.
std::optional<CoreCounts> core_counts();

} // namespace quorvane
