// The memory of processes that share pages, on this machine's own /proc: a process that wrote a
// large private mapping and then forked holds those pages once, whatever the number of its
// children, so neither its group nor all groups together may weigh more than that.

#include "attribution/process_group.hpp"
#include "processes/process_sampler.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_tools.hpp"

extern char **environ;

namespace quorvane {
namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;
constexpr std::uint64_t shared_bytes = 200 * mebibyte;

// The sharers program: a process that wrote SHARED_BYTES of private memory and COUNT forked
// children that keep the same pages, all killed and reaped with this.
class ForkedSharers {
  public:
    explicit ForkedSharers(std::size_t count) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string path = testing::test_tool_path("quorvane_memory_sharers");
        std::string children = std::to_string(count);
        std::string mebibytes = std::to_string(shared_bytes / mebibyte);
        std::array<char *, 4> argv = {path.data(), children.data(), mebibytes.data(), nullptr};
        if (posix_spawn(&program_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            program_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (program_ > 0) {
            pids_.insert(static_cast<std::uint32_t>(program_));
            read_children(out[0]);
        }
        close(out[0]);
    }
    ForkedSharers(const ForkedSharers &) = delete;
    ForkedSharers &operator=(const ForkedSharers &) = delete;
    ~ForkedSharers() {
        if (program_ <= 0)
            return;
        killpg(program_, SIGKILL);
        kill(program_, SIGKILL);
        waitpid(program_, nullptr, 0);
    }

    bool ready(std::size_t count) const { return ready_ && pids_.size() == count + 1; }
    // The program and its children.
    const std::set<std::uint32_t> &pids() const { return pids_; }

  private:
    // Its children's ids, one a line, until "ready"; an end of the output before it is a failure.
    void read_children(int from) {
        std::string text;
        std::array<char, 4096> buffer;
        while (!text.ends_with("ready\n")) {
            const ssize_t got = read(from, buffer.data(), buffer.size());
            if (got <= 0)
                return;
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
        std::istringstream lines(text);
        for (std::uint32_t pid = 0; lines >> pid;)
            pids_.insert(pid);
        ready_ = true;
    }

    pid_t program_ = 0;
    bool ready_ = false;
    std::set<std::uint32_t> pids_;
};

std::uint64_t machine_memory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string label;
    std::uint64_t kilobytes = 0;
    while (meminfo >> label >> kilobytes) {
        if (label == "MemTotal:")
            return kilobytes * 1024;
        meminfo.ignore(64, '\n');
    }
    return 0;
}

std::vector<ProcessSample> sample_this_machine() {
    ProcessSampler sampler = new_process_sampler(1);
    return sample_processes(sampler, 1);
}

// Other copies of the sharers may run beside these: the group is made of these ones only.
TEST(ProcessMemoryOnThisMachine, ForkedProcessesCountTheirSharedPagesOnce) {
    constexpr std::size_t children = 49;
    const ForkedSharers sharers(children);
    ASSERT_TRUE(sharers.ready(children));

    std::vector<ProcessSample> own = sample_this_machine();
    std::erase_if(own, [&](const ProcessSample &s) { return !sharers.pids().contains(s.pid); });
    ASSERT_EQ(own.size(), children + 1);
    const std::vector<ProcessGroup> groups = group_processes(own);
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].count, children + 1);
    EXPECT_LE(groups[0].memory, 300 * mebibyte) << "MiB: " << groups[0].memory / mebibyte;
    EXPECT_GE(groups[0].memory, shared_bytes / 2) << "the written pages are there";
}

// Enough sharers that counting their pages in every process would pass the machine's memory.
TEST(ProcessMemoryOnThisMachine, AllGroupsTogetherFitInTheMachine) {
    const std::uint64_t total = machine_memory();
    ASSERT_GT(total, 0U);
    constexpr std::size_t most_children = 1000;
    const std::size_t children =
        std::min<std::size_t>(static_cast<std::size_t>(total / shared_bytes) + 1, most_children);
    const ForkedSharers sharers(children);
    ASSERT_TRUE(sharers.ready(children));

    std::uint64_t sum = 0;
    for (const ProcessGroup &group : group_processes(sample_this_machine()))
        sum += group.memory;
    EXPECT_LE(sum, total) << "MiB: " << sum / mebibyte << " of " << total / mebibyte;
}

} // namespace
} // namespace quorvane
