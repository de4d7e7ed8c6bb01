// /proc stands in for the Windows process queries: numeric entries are the process ids, the exe
// link is the image path (unreadable for kernel threads and other users' processes, which are
// then not listed, as OpenProcess would refuse them), stat gives the times, the resident pages
// and the kernel's name for images without a file name, and cgroup tells a container's
// processes. Linux executables carry no version resource, so there is no description.

#include "processes/proc_files.hpp"
#include "processes/process_names.hpp"
#include "text/unicode.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>

namespace quorvane {

namespace {

// stat is one short line: one read of a page-sized buffer holds it whole.
// Plain descriptors keep a sample of a few hundred processes cheap.
using LineBuffer = std::array<char, 4096>;

std::optional<std::string_view> read_small_file(const std::string &path, LineBuffer &buffer) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    close(fd);
    if (got < 0)
        return std::nullopt;
    return std::string_view(buffer.data(), static_cast<std::size_t>(got));
}

std::optional<std::string> read_link(const std::string &path) {
    std::array<char, 4096> target;
    const ssize_t got = readlink(path.c_str(), target.data(), target.size());
    if (got <= 0 || static_cast<std::size_t>(got) == target.size())
        return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(got));
}

} // namespace

std::vector<std::uint32_t> enumerate_processes_in(const std::filesystem::path &root) {
    std::vector<std::uint32_t> ids;
    // readdir rather than a directory_iterator: it builds no path per entry.
    DIR *folder = opendir(root.c_str());
    if (folder == nullptr)
        return ids;
    while (ids.size() < max_process_ids) {
        const dirent *entry = readdir(folder);
        if (entry == nullptr)
            break;
        const std::string_view name(entry->d_name);
        std::uint32_t pid = 0;
        const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec == std::errc{} && ptr == name.data() + name.size())
            ids.push_back(pid);
    }
    closedir(folder);
    return ids;
}

std::optional<RawProcess> read_process_in(const std::filesystem::path &root, std::uint32_t pid,
                                          const ProcUnits &units) {
    const std::string folder = (root / std::to_string(pid)).string() + "/";
    const auto image = read_link(folder + "exe");
    if (!image)
        return std::nullopt;
    RawProcess process;
    process.path = text::decode_utf8_lossy(*image);
    LineBuffer buffer;
    const auto stat = read_small_file(folder + "stat", buffer);
    const auto parsed = stat ? parse_proc_stat(*stat, units.ticks_per_second) : std::nullopt;
    if (!parsed)
        return std::nullopt;
    auto name = linux_process_name(process.path, text::decode_utf8_lossy(parsed->comm));
    if (!name)
        return std::nullopt;
    process.name = std::move(*name);
    process.path = std::string(undeleted_image(process.path));
    const auto cgroup = read_small_file(folder + "cgroup", buffer);
    process.docker = is_docker_engine_process(process.name) ||
                     (cgroup && in_docker_container(*cgroup));
    process.cpu_time = parsed->cpu_time;
    process.working_set = parsed->resident_pages * units.page_size;
    process.pid = pid;
    return process;
}

std::vector<std::uint32_t> enumerate_processes() { return enumerate_processes_in("/proc"); }

std::optional<RawProcess> read_process(std::uint32_t pid) {
    const ProcUnits units{static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)),
                          static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE))};
    return read_process_in("/proc", pid, units);
}

std::optional<std::string> file_description(const std::string &) { return std::nullopt; }

} // namespace quorvane
