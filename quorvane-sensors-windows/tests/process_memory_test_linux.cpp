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
#include <chrono>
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

// The sharers program: a process that wrote MEBIBYTES_EACH of private memory and COUNT forked
// children that keep the same pages, all killed and reaped with this.
class ForkedSharers {
  public:
    explicit ForkedSharers(std::size_t count,
                           std::uint64_t mebibytes_each = shared_bytes / mebibyte) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string path = testing::test_tool_path("quorvane_memory_sharers");
        std::string children = std::to_string(count);
        std::string mebibytes = std::to_string(mebibytes_each);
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

// A sampler that has run on this machine for a while, as the application's does, one sample
// every 2 s of its own clock.
class RunningSampler {
  public:
    RunningSampler() {
        for (int i = 0; i < 3; ++i)
            sample();
    }
    std::vector<ProcessSample> sample() {
        now_ms_ += sample_step_ms;
        return sample_processes(sampler_, now_ms_);
    }
    // The samples of SECONDS after a change; the last one's list.
    std::vector<ProcessSample> sample_for(std::uint64_t seconds) {
        std::vector<ProcessSample> last;
        for (std::uint64_t at = 0; at < seconds * 1000; at += sample_step_ms)
            last = sample();
        return last;
    }

  private:
    static constexpr std::uint64_t sample_step_ms = 2000; // the application's process period
    ProcessSampler sampler_ = new_process_sampler(1, std::chrono::seconds(10));
    std::uint64_t now_ms_ = 0;
};

// The truth of the figure comes within this long of a change, whatever the reads cost.
constexpr std::uint64_t settling_seconds = 30;

// The sharers' group, from the list: these ones only, as other copies may run beside them.
void expect_one_light_group(const std::vector<ProcessSample> &listed, const ForkedSharers &sharers,
                            std::size_t children) {
    std::vector<ProcessSample> own = listed;
    std::erase_if(own, [&](const ProcessSample &s) { return !sharers.pids().contains(s.pid); });
    ASSERT_EQ(own.size(), children + 1);
    const std::vector<ProcessGroup> groups = group_processes(own);
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].count, children + 1);
    EXPECT_LE(groups[0].memory, 300 * mebibyte) << "MiB: " << groups[0].memory / mebibyte;
    EXPECT_GE(groups[0].memory, shared_bytes / 2) << "the written pages are there";
}

TEST(ProcessMemoryOnThisMachine, ForkedProcessesCountTheirSharedPagesOnce) {
    RunningSampler sampler;
    constexpr std::size_t children = 49;
    const ForkedSharers sharers(children);
    ASSERT_TRUE(sharers.ready(children));
    expect_one_light_group(sampler.sample_for(settling_seconds), sharers, children);
}

// A process whose read walks 2 GiB, seen just before the sharers start: the credit it needs must
// not keep the sharers' figure from settling.
TEST(ProcessMemoryOnThisMachine, ALargeProcessLeavesTheGroupFiguresTrue) {
    const ForkedSharers large(0, 2048);
    ASSERT_TRUE(large.ready(0));
    RunningSampler sampler;
    const std::uint32_t large_pid = *large.pids().begin();

    constexpr std::size_t children = 49;
    const ForkedSharers sharers(children);
    ASSERT_TRUE(sharers.ready(children));
    const auto listed = sampler.sample_for(settling_seconds);
    expect_one_light_group(listed, sharers, children);
    EXPECT_NE(std::ranges::find(listed, large_pid, &ProcessSample::pid), listed.end());
}

// Enough sharers that counting their pages in every process would pass the machine's memory.
TEST(ProcessMemoryOnThisMachine, AllGroupsTogetherFitInTheMachine) {
    const std::uint64_t total = machine_memory();
    ASSERT_GT(total, 0U);
    RunningSampler sampler;
    constexpr std::size_t most_children = 1000;
    const std::size_t children =
        std::min<std::size_t>(static_cast<std::size_t>(total / shared_bytes) + 1, most_children);
    const ForkedSharers sharers(children);
    ASSERT_TRUE(sharers.ready(children));

    std::uint64_t sum = 0;
    for (const ProcessGroup &group : group_processes(sampler.sample_for(settling_seconds)))
        sum += group.memory;
    EXPECT_LE(sum, total) << "MiB: " << sum / mebibyte << " of " << total / mebibyte;
}

} // namespace
} // namespace quorvane
