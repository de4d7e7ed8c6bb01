// /proc stands in for the Windows process queries: numeric entries are the process ids (the
// inode of the entry marks the process behind the id), the exe link is the image path
// (unreadable for kernel threads and other users' processes, which are then not listed, as
// OpenProcess would refuse them), stat gives the times, the resident pages, the start time, the
// kernel thread flag and the kernel's name for images without a file name, smaps_rollup the
// proportional set size (each shared page divided among the processes that map it), and cgroup
// tells a container's processes. Linux executables carry no version resource, so there is no
// description.

#include "processes/proc_files.hpp"
#include "processes/process_names.hpp"
#include "text/unicode.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

// The exe link's target. The kernel gives no path of 4096 bytes or more (ENAMETOOLONG): such a
// process still runs a file, so it reads as an empty target, which names no file, and the
// process is named by its comm as a memfd image is.
std::optional<std::string> read_link(const std::string &path) {
    std::array<char, 4096> target;
    const ssize_t got = readlink(path.c_str(), target.data(), target.size());
    if (got < 0 && errno == ENAMETOOLONG)
        return std::string();
    if (got <= 0 || static_cast<std::size_t>(got) == target.size())
        return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(got));
}

} // namespace

std::vector<ProcessEntry> enumerate_processes_in(const std::filesystem::path &root) {
    std::vector<ProcessEntry> entries;
    // readdir rather than a directory_iterator: it builds no path per entry.
    DIR *folder = opendir(root.c_str());
    if (folder == nullptr)
        return entries;
    while (entries.size() < most_process_ids) {
        const dirent *entry = readdir(folder);
        if (entry == nullptr)
            break;
        const std::string_view name(entry->d_name);
        std::uint32_t pid = 0;
        const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec == std::errc{} && ptr == name.data() + name.size())
            entries.push_back({pid, static_cast<std::uint64_t>(entry->d_ino)});
    }
    closedir(folder);
    return entries;
}

namespace {

// Built as text: a path object per process costs more than the read it serves.
std::string process_folder(const std::filesystem::path &root, std::uint32_t pid) {
    std::string folder = root.native();
    if (!folder.ends_with('/'))
        folder += '/';
    return folder + std::to_string(pid) + "/";
}

std::optional<ProcStat> read_stat(const std::string &folder, std::uint64_t ticks_per_second) {
    LineBuffer buffer;
    const auto stat = read_small_file(folder + "stat", buffer);
    return stat ? parse_proc_stat(*stat, ticks_per_second) : std::nullopt;
}

} // namespace

std::optional<ProcessImage> identify_process_in(const std::filesystem::path &root,
                                                std::uint32_t pid) {
    const std::string folder = process_folder(root, pid);
    const auto image = read_link(folder + "exe");
    if (!image)
        return std::nullopt;
    const std::string path = text::decode_utf8_lossy(*image);
    // The kernel's name is needed only where the link names no file (a memfd, an anonymous
    // mapping): stat is read for it then alone.
    auto name = linux_process_name(path, {});
    if (!name) {
        const auto stat = read_stat(folder, ProcUnits{}.ticks_per_second);
        if (!stat)
            return std::nullopt;
        name = linux_process_name(path, text::decode_utf8_lossy(stat->comm));
    }
    if (!name)
        return std::nullopt;
    ProcessImage process;
    process.name = std::move(*name);
    process.path = std::string(undeleted_image(path));
    LineBuffer buffer;
    const auto cgroup = read_small_file(folder + "cgroup", buffer);
    process.docker =
        is_docker_engine_process(process.name) || (cgroup && in_docker_container(*cgroup));
    return process;
}

std::optional<ProcessFigures> measure_process_in(const std::filesystem::path &root,
                                                 std::uint32_t pid, const ProcUnits &units) {
    auto stat = read_stat(process_folder(root, pid), units.ticks_per_second);
    if (!stat)
        return std::nullopt;
    return ProcessFigures{stat->started,  std::move(stat->comm),
                          stat->cpu_time, stat->resident_pages * units.page_size,
                          std::nullopt,   stat->parent};
}

// Only the flags are used here and only the name in identify_process_in: any tick rate serves.
bool is_kernel_thread_in(const std::filesystem::path &root, std::uint32_t pid) {
    const auto stat = read_stat(process_folder(root, pid), ProcUnits{}.ticks_per_second);
    return stat && stat->kernel_thread;
}

std::optional<std::uint64_t> proportional_memory_in(const std::filesystem::path &root,
                                                    std::uint32_t pid) {
    // The kernel walks the process's page tables for this file; its Pss line is near the top.
    LineBuffer buffer;
    const auto rollup = read_small_file(process_folder(root, pid) + "smaps_rollup", buffer);
    return rollup ? parse_smaps_rollup(*rollup) : std::nullopt;
}

std::vector<ProcessEntry> enumerate_processes() { return enumerate_processes_in("/proc"); }

std::optional<ProcessImage> identify_process(std::uint32_t pid) {
    return identify_process_in("/proc", pid);
}

std::optional<ProcessFigures> measure_process(std::uint32_t pid) {
    // Asked once: the figures of every process of every sample use them.
    static const ProcUnits units{static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)),
                                 static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE))};
    return measure_process_in("/proc", pid, units);
}

bool is_kernel_thread(std::uint32_t pid) { return is_kernel_thread_in("/proc", pid); }

std::optional<std::uint64_t> proportional_memory(std::uint32_t pid) {
    return proportional_memory_in("/proc", pid);
}

std::optional<std::string> file_description(const std::string &) { return std::nullopt; }

} // namespace quorvane
