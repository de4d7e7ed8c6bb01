/*
 * Reads the kernel's list of online processors and expands its ranges into single numbers. The
 * expansion is capped, so an implausibly long list is refused instead of filling memory.
 */
#include "online_processors.hpp"

#include "counters/text_file.hpp"
#include "text/fields.hpp"

namespace quorvane {
namespace {

// Far above any machine's processor count; a list beyond it is not believed.
constexpr std::size_t max_processors = 1U << 16U;

} // namespace

std::optional<std::vector<std::uint32_t>> parse_cpu_list(std::string_view text) {
    text = text::trim_end(text, "\n ");
    std::vector<std::uint32_t> cpus;
    // An empty file means no online processors: an empty list rather than a failure.
    if (text.empty()) {
        return cpus;
    }
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        // An empty piece, as from a trailing comma, fails to parse and fails the whole list.
        const auto first = parse_whole<std::uint32_t>(item.substr(0, dash));
        const auto last = dash == std::string_view::npos
                              ? first
                              : parse_whole<std::uint32_t>(item.substr(dash + 1));
        // A range holds last - first + 1 numbers, so this rejects any range that would push the
        // total past the cap; after "0-3", four slots are used and 65532 remain.
        if (!first || !last || *last < *first || *last - *first >= max_processors - cpus.size()) {
            return std::nullopt;
        }
        // Stopping on equality rather than on cpu <= last ends the loop even when last is the
        // largest 32-bit value.
        for (std::uint32_t cpu = *first;; ++cpu) {
            cpus.push_back(cpu);
            if (cpu == *last) {
                break;
            }
        }
        if (comma == std::string_view::npos) {
            return cpus;
        }
        text.remove_prefix(comma + 1);
    }
}

std::filesystem::path sysfs_cpu_folder(const std::filesystem::path &root) {
    return root / "sys" / "devices" / "system" / "cpu";
}

std::optional<std::vector<std::uint32_t>>
read_online_processors(const std::filesystem::path &root) {
    const auto text = read_text_file(sysfs_cpu_folder(root) / "online");
    if (!text) {
        return std::nullopt;
    }
    return parse_cpu_list(*text);
}

} // namespace quorvane
