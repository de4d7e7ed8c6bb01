/*
 * Counts physical cores and logical processors in two ways: from the raw answer of a Windows
 * processor-core query, and from Linux sysfs topology files. core_counts asks the query twice,
 * first for the length and then for the bytes, and hands the bytes to count_processor_records.
 * That function walks the variable-sized records, adding one core per record and one thread per
 * set bit in the record's group masks. read_at bounds every raw read, so a short answer ends the
 * walk instead of reading past it. sysfs_core_counts counts distinct (package, core) pairs over
 * the online processor list instead.
 */
#include "core_counts.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "counters/text_file.hpp"
#include "online_processors.hpp"

namespace quorvane {
namespace {

// Offsets inside SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX for RelationProcessorCore: Size after
// the Relationship word, then PROCESSOR_RELATIONSHIP with GroupCount at 30 and the 16-byte
// GROUP_AFFINITY entries (a 64-bit Mask first) from 32.
constexpr std::size_t size_offset = 4;
constexpr std::size_t group_count_offset = 30;
constexpr std::size_t group_masks_offset = 32;
constexpr std::size_t group_affinity_size = 16;
constexpr std::size_t record_header_size = 8;

template <typename T>
std::optional<T> read_at(std::span<const std::byte> bytes, std::uint64_t offset) {
    // Comparing offset with the size first keeps size - offset from wrapping when the offset lies
    // past the end.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return std::nullopt;
    }
    T value{};
    // Copying bytes out instead of casting reads a value at any byte offset, aligned or not.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Threads of one record. Group entries that lie beyond the returned bytes are not read.
std::uint32_t record_threads(std::span<const std::byte> records, std::uint64_t offset) {
    const auto group_count = read_at<std::uint16_t>(records, offset + group_count_offset);
    std::uint32_t threads = 0;
    for (std::uint64_t group = 0; group_count && group < *group_count; ++group) {
        // Entry g's mask lies at offset + 32 + 16·g: with two groups, at 32 and 48 bytes past the
        // record start.
        const auto mask = read_at<std::uint64_t>(records, offset + group_masks_offset +
                                                              group * group_affinity_size);
        if (!mask) {
            break;
        }
        threads += static_cast<std::uint32_t>(std::popcount(*mask));
    }
    return threads;
}

} // namespace

std::optional<CoreCounts> count_processor_records(std::span<const std::byte> records) {
    CoreCounts counts;
    std::uint64_t offset = 0;
    while (offset + record_header_size <= records.size()) {
        // The loop condition keeps the whole 8-byte header inside the span, so the Size word at
        // offset + 4 always reads.
        const std::uint32_t size = *read_at<std::uint32_t>(records, offset + size_offset);
        // A zero Size would never advance the offset, so it ends the walk.
        if (size == 0) {
            break;
        }
        ++counts.cores;
        counts.threads += record_threads(records, offset);
        offset += size;
    }
    if (counts.cores == 0 || counts.threads == 0) {
        return std::nullopt;
    }
    return counts;
}

std::optional<CoreCounts> core_counts(const ProcessorInformationQuery &query) {
    std::uint32_t length = 0;
    // Only the length this first call leaves behind matters; its result is ignored.
    query(nullptr, length);
    if (length == 0) {
        return std::nullopt;
    }
    // 8-byte aligned and zero-filled: the records hold 64-bit masks.
    std::vector<std::uint64_t> buffer((std::uint64_t{length} + 7) / 8);
    auto *bytes = reinterpret_cast<std::byte *>(buffer.data());
    // The capacity goes in as the length: a needed length of 13 rounds up to two words, so 16
    // bytes are offered.
    std::uint32_t returned = static_cast<std::uint32_t>(buffer.size() * 8);
    if (!query(bytes, returned) || returned < record_header_size) {
        return std::nullopt;
    }
    // The span is clamped to the buffer in case the query reports more bytes than it was given.
    return count_processor_records({bytes, std::min<std::size_t>(returned, buffer.size() * 8)});
}

std::optional<CoreCounts> sysfs_core_counts(const std::filesystem::path &root) {
    const auto online = read_online_processors(root);
    if (!online || online->empty()) {
        return std::nullopt;
    }
    // Two-thread cores share one (package, core) pair, so four online processors on two such cores
    // of one package give 2 cores and 4 threads.
    std::set<std::pair<std::int64_t, std::int64_t>> cores;
    for (const std::uint32_t cpu : *online) {
        const auto topology = sysfs_cpu_folder(root) / ("cpu" + std::to_string(cpu)) / "topology";
        const auto package = read_number<std::int64_t>(topology / "physical_package_id");
        const auto core = read_number<std::int64_t>(topology / "core_id");
        // One missing or unreadable topology file fails the whole count rather than undercounting.
        if (!package || !core) {
            return std::nullopt;
        }
        cores.emplace(*package, *core);
    }
    return CoreCounts{static_cast<std::uint32_t>(cores.size()),
                      static_cast<std::uint32_t>(online->size())};
}

} // namespace quorvane
