/*
 * Parses text already read from /proc files into what the process backend needs. The stat line
 * gives times, resident pages, comm, start time, the kernel-thread flag and the parent. The Pss
 * line of smaps_rollup gives memory in bytes. The exe link and comm give the name a process is
 * listed under, and the cgroup text tells whether the process is in a Docker container. Each
 * parser answers nothing on malformed input instead of a partial result.
 */
#include "processes/proc_files.hpp"

#include "processes/process_names.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace quorvane {

namespace {

constexpr std::size_t stat_fields_used = 22; // up to rss

// The first blank-separated fields of `text`, in one pass; the rest stay empty.
std::array<std::string_view, stat_fields_used> leading_fields(std::string_view text) {
    // Fields beyond the end of the text stay empty. unsigned_number rejects an empty field, so a
    // short line fails the parse.
    std::array<std::string_view, stat_fields_used> fields{};
    std::size_t at = 0;
    for (std::string_view &field : fields) {
        at = text.find_first_not_of(" \n", at);
        if (at == std::string_view::npos)
            break;
        // find_first_of returns npos at the end of the text. min turns that into the text's
        // length, so the last field runs to the end.
        const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        field = text.substr(at, end - at);
        at = end;
    }
    return fields;
}

std::optional<std::uint64_t> unsigned_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The check ptr == end refuses partial numbers such as "12a". A minus sign is refused because
    // the target type is unsigned.
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view stat, std::uint64_t ticks_per_second) {
    // The name may contain ")", so the last one marks where the fixed fields begin.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || ticks_per_second == 0)
        return std::nullopt;
    // After the name, state (field 3 of the line) is field 0: ppid 1, flags 6, utime 11,
    // stime 12, starttime 19, rss 21.
    const auto fields = leading_fields(stat.substr(close + 1));
    // The substring starts just after ")", with a blank before the state. The blank is skipped, so
    // the state becomes field 0.
    const auto parent = unsigned_number(fields[1]);
    const auto flags = unsigned_number(fields[6]);
    const auto utime = unsigned_number(fields[11]);
    const auto stime = unsigned_number(fields[12]);
    const auto started = unsigned_number(fields[19]);
    const auto rss = unsigned_number(fields[21]);
    // A parent id that does not fit in 32 bits fails the whole parse instead of being cut down.
    if (!parent || *parent > std::numeric_limits<std::uint32_t>::max() || !flags || !utime ||
        !stime || !started || !rss)
        return std::nullopt;
    const std::size_t open = stat.find('(');
    // Without a "(" before the last ")", comm is left empty. This covers npos from find, which is
    // never less than close.
    const std::string_view comm =
        open < close ? stat.substr(open + 1, close - open - 1) : std::string_view();
    constexpr std::uint64_t kernel_thread_flag = 0x00200000; // PF_KTHREAD
    // Ticks are converted to 100 ns units. At 100 ticks per second, each tick is 100000 units, so
    // 30 user plus 20 system ticks give 5000000, which is half a second.
    return ProcStat{(*utime + *stime) * (10'000'000 / ticks_per_second),
                    *rss,
                    std::string(comm),
                    *started,
                    (*flags & kernel_thread_flag) != 0,
                    static_cast<std::uint32_t>(*parent)};
}

std::optional<std::uint64_t> parse_smaps_rollup(std::string_view rollup) {
    // The first line is the range header: every figure's line follows a newline.
    constexpr std::string_view label = "\nPss:";
    const std::size_t at = rollup.find(label);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view value = rollup.substr(at + label.size());
    // Only the text up to the end of the Pss line is kept.
    value = value.substr(0, value.find('\n'));
    // The blanks padding the figure are removed. A value made entirely of blanks becomes empty and
    // then fails as a number.
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    constexpr std::string_view unit = " kB";
    if (!value.ends_with(unit))
        return std::nullopt;
    value.remove_suffix(unit.size());
    const auto kilobytes = unsigned_number(value);
    constexpr std::uint64_t kilobyte = 1024;
    // The multiplication by 1024 is refused when it would wrap. For example, "Pss:   1234 kB"
    // gives 1263616 bytes.
    if (!kilobytes || *kilobytes > std::numeric_limits<std::uint64_t>::max() / kilobyte)
        return std::nullopt;
    return *kilobytes * kilobyte;
}

std::string_view undeleted_image(std::string_view image) {
    constexpr std::string_view deleted = " (deleted)";
    if (image.ends_with(deleted))
        image.remove_suffix(deleted.size());
    return image;
}

std::optional<std::string> linux_process_name(std::string_view image, std::string_view comm) {
    image = undeleted_image(image);
    // A memfd link begins with "/memfd:" but names no file on disk, so it goes straight to the
    // comm fallback.
    const bool names_a_file = image.starts_with('/') && !image.starts_with("/memfd:");
    if (names_a_file) {
        // When no name can be taken from the path, comm is used instead.
        if (auto name = process_name_from_path(image))
            return name;
    }
    if (comm.empty())
        return std::nullopt;
    return std::string(comm);
}

bool in_docker_container(std::string_view cgroup) {
    constexpr std::size_t id_length = 64;
    const auto is_id = [](std::string_view id) {
        return id.size() >= id_length &&
               id.substr(0, id_length).find_first_not_of("0123456789abcdef") ==
                   std::string_view::npos;
    };
    // Each occurrence of "docker" is tried in turn, because the word can also appear in parts of
    // the path that are not container ids.
    for (std::size_t at = cgroup.find("docker"); at != std::string_view::npos;
         at = cgroup.find("docker", at + 1)) {
        // The 6 skips the letters of "docker". after begins with the character that follows the
        // word.
        const std::string_view after = cgroup.substr(at + 6);
        // The cgroupfs form needs "docker" to be a whole path segment, with "/" on both sides.
        const bool folder = at > 0 && cgroup[at - 1] == '/' && after.starts_with('/');
        const bool scope = after.starts_with('-');
        // is_id has checked that at least 64 characters follow, so cutting past the id cannot go
        // beyond the text.
        if ((folder || scope) && is_id(after.substr(1))) {
            const std::string_view rest = after.substr(1 + id_length);
            // The systemd form counts only when ".scope" directly follows the 64 hexadecimal
            // digits.
            if (folder || rest.starts_with(".scope"))
                return true;
        }
    }
    return false;
}

bool is_docker_engine_process(std::string_view name) {
    // Shims match by prefix because their names carry a version suffix, such as
    // "containerd-shim-runc-v2".
    return name == "dockerd" || name == "containerd" || name.starts_with("containerd-shim") ||
           name == "docker-proxy";
}

} // namespace quorvane
