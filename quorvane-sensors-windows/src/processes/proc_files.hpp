#pragma once
// Readers of the /proc files that stand in for the Windows process queries on Linux.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processes/process_sampler.hpp"

namespace quorvane {

struct ProcStat {
    std::uint64_t cpu_time = 0; // utime + stime in 100 ns units
    std::uint64_t resident_pages = 0;
    std::string comm;          // the kernel's own name of the process, between the parentheses
    std::uint64_t started = 0; // clock ticks after boot
    bool kernel_thread = false;
    std::uint32_t parent = 0;

    friend bool operator==(const ProcStat &, const ProcStat &) = default;
};

// The times and the resident pages of a /proc/PID/stat line. The fields are counted after the
// last ")", because the command name in parentheses may itself hold blanks and parentheses.
// Its rss field is the count that statm gives as resident, so one file serves for both; its flags
// field tells a kernel thread; ppid the parent.
std::optional<ProcStat> parse_proc_stat(std::string_view stat, std::uint64_t ticks_per_second);

// The proportional set size of a /proc/PID/smaps_rollup text, in bytes: its "Pss:" line, which
// the kernel gives in kB. Absent without that line (a kernel thread or a process whose memory is
// gone reads empty) or when it is malformed.
std::optional<std::uint64_t> parse_smaps_rollup(std::string_view rollup);

// The name to list a process under, from its exe link and its comm: the file name of the link
// without the kernel's " (deleted)" mark, or comm where the link names no file (a memfd, an
// anonymous mapping); absent when neither gives a name.
std::optional<std::string> linux_process_name(std::string_view image, std::string_view comm);

// The exe link without the kernel's " (deleted)" mark.
std::string_view undeleted_image(std::string_view image);

// Whether a /proc/PID/cgroup text puts the process inside a Docker container: a path with
// "/docker/ID" (the cgroupfs driver) or "docker-ID.scope" (the systemd driver).
bool in_docker_container(std::string_view cgroup);

// The engine's own processes, which are grouped with its containers.
bool is_docker_engine_process(std::string_view name);

struct ProcUnits {
    std::uint64_t ticks_per_second = 100;
    std::uint64_t page_size = 4096;
};

// The Linux backend over a /proc tree, which tests point at a fixture.
std::vector<ProcessEntry> enumerate_processes_in(const std::filesystem::path &root);
std::optional<ProcessImage> identify_process_in(const std::filesystem::path &root,
                                                std::uint32_t pid);
std::optional<ProcessFigures> measure_process_in(const std::filesystem::path &root,
                                                 std::uint32_t pid, const ProcUnits &units);
bool is_kernel_thread_in(const std::filesystem::path &root, std::uint32_t pid);
std::optional<std::uint64_t> proportional_memory_in(const std::filesystem::path &root,
                                                    std::uint32_t pid);

} // namespace quorvane
