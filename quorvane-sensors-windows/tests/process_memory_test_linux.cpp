// The memory of processes that share pages, on this machine's own /proc: a process that touched
// a large private mapping and then forked holds those pages once, whatever the number of its
// children, so neither its group nor all groups together may weigh more than that.

#include "attribution/process_group.hpp"
#include "processes/process_sampler.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;
constexpr std::uint64_t shared_bytes = 200 * mebibyte;

// This process with SHARED_BYTES of private memory written once, and COUNT forked children that
// keep the same pages until they are killed and reaped with this.
class ForkedSharers {
  public:
    explicit ForkedSharers(std::size_t count) {
        memory_ =
            mmap(nullptr, shared_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory_ == MAP_FAILED) {
            memory_ = nullptr;
            return;
        }
        std::memset(memory_, 0x5a, shared_bytes);
        const pid_t parent = getpid();
        pids_.insert(static_cast<std::uint32_t>(parent));
        for (std::size_t i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child < 0)
                return;
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0); // the test ended before the request could take effect
                for (;;)
                    pause();
            }
            children_.push_back(child);
            pids_.insert(static_cast<std::uint32_t>(child));
        }
    }
    ForkedSharers(const ForkedSharers &) = delete;
    ForkedSharers &operator=(const ForkedSharers &) = delete;
    ~ForkedSharers() {
        for (const pid_t child : children_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (memory_ != nullptr)
            munmap(memory_, shared_bytes);
    }

    bool ready(std::size_t count) const { return memory_ != nullptr && children_.size() == count; }
    // This process and its children.
    const std::set<std::uint32_t> &pids() const { return pids_; }

  private:
    void *memory_ = nullptr;
    std::vector<pid_t> children_;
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

// Other copies of this test program may run beside this one: the group is made of this
// process's own sharers only.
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
