// The memory of this process as the sampler reads it: its private bytes, which lie between
// nothing and its working set together with its commit charge.

#include "processes/process_sampler.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>

namespace quorvane {
namespace {

PROCESS_MEMORY_COUNTERS_EX own_counters() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(),
                            reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                            sizeof counters);
    return counters;
}

TEST(ProcessMemoryWin32, OwnPrivateBytesLieWithinWorkingSetAndCommit) {
    const auto figures = measure_process(GetCurrentProcessId());
    ASSERT_TRUE(figures.has_value());
    ASSERT_TRUE(figures->private_bytes.has_value());
    EXPECT_GT(*figures->private_bytes, 0U);

    ProcessSampler sampler = new_process_sampler(1, std::chrono::seconds(10));
    const auto samples = sample_processes(sampler, 1);
    const auto own = std::ranges::find(samples, GetCurrentProcessId(), &ProcessSample::pid);
    ASSERT_NE(own, samples.end());
    EXPECT_GT(own->memory, 0U);

    const PROCESS_MEMORY_COUNTERS_EX after = own_counters();
    ASSERT_GT(after.WorkingSetSize, 0U);
    const std::uint64_t bound = after.WorkingSetSize + after.PagefileUsage;
    EXPECT_LE(*figures->private_bytes, bound);
    EXPECT_LE(own->memory, bound);
}

} // namespace
} // namespace quorvane
