#include "processes/proc_files.hpp"

#include <charconv>

namespace quorvane {

namespace {

// The n-th blank-separated field of `text` (0-based), or nothing.
std::optional<std::uint64_t> unsigned_field(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t field = 0;; ++field) {
        at = text.find_first_not_of(" \n", at);
        if (at == std::string_view::npos)
            return std::nullopt;
        const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        if (field == n) {
            std::uint64_t value = 0;
            const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, value);
            if (ec != std::errc{} || ptr != text.data() + end)
                return std::nullopt;
            return value;
        }
        at = end;
    }
}

} // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view stat, std::uint64_t ticks_per_second) {
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || ticks_per_second == 0)
        return std::nullopt;
    // After the name, state (field 3 of the line) is field 0: utime 11, stime 12, rss 21.
    const std::string_view rest = stat.substr(close + 1);
    const auto utime = unsigned_field(rest, 11);
    const auto stime = unsigned_field(rest, 12);
    const auto rss = unsigned_field(rest, 21);
    if (!utime || !stime || !rss)
        return std::nullopt;
    return ProcStat{(*utime + *stime) * (10'000'000 / ticks_per_second), *rss};
}

} // namespace quorvane
