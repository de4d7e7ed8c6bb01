#include "processes/process_names.hpp"
#include "processes/process_sampler.hpp"
#include "support/test_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <span>

namespace quorvane {
namespace {

constexpr std::chrono::milliseconds share_period{10'000};
constexpr std::uint64_t share_period_ms = 10'000;
constexpr std::uint64_t mebibyte = 1024 * 1024;

TEST(ProcessName, FileNameWithoutOneExactExe) {
    struct Case {
        std::string path;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {"C:\\Tools\\editor.exe", "editor"},
        {"C:\\Tools\\APP.EXE", "APP.EXE"},
        {"D:/bin/tool.exe", "tool"},
        {"C:\\bin\\run.exe.exe", "run.exe"},
        {"C:\\odd\\.exe", std::nullopt},
        {"C:\\odd\\", std::nullopt},
        {"plain.exe", "plain"},
        {"C:\\a/b\\My Tool (x86).exe", "My Tool (x86)"},
        {"/usr/bin/bash", "bash"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(process_name_from_path(c.path), c.name) << c.path;
}

TEST(ProcessDescription, SubBlockPathIsLowerCaseHex) {
    EXPECT_EQ(description_sub_block(0x0409, 0x04b0), "\\StringFileInfo\\040904b0\\FileDescription");
    EXPECT_EQ(description_sub_block(0x0C0A, 0xFDE9), "\\StringFileInfo\\0c0afde9\\FileDescription");
    EXPECT_EQ(description_sub_block(0, 7), "\\StringFileInfo\\00000007\\FileDescription");
}

TEST(ProcessDescription, TrimsNulsThenWhiteSpace) {
    struct Case {
        const char *name;
        std::u16string units;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"blanks and NULs around", std::u16string(u"  Text Editor  \0\0", 17), "Text Editor"},
        {"only blanks", u"   ", std::nullopt},
        {"only NULs", std::u16string(2, u'\0'), std::nullopt},
        {"no-break space and tab", u"\u00a0\tNotes\u3000", "Notes"},
        {"NUL inside is kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"unpaired surrogate", std::u16string{u'X', char16_t(0xD800)}, "X\xEF\xBF\xBD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clean_description(c.units), c.text) << c.name;
}

TEST(ProcessPercentage, MachineShareOfProcessorTime) {
    struct Case {
        const char *name;
        std::uint64_t previous, current, elapsed_ms;
        std::uint32_t logical;
        float percent;
    };
    const std::vector<Case> cases = {
        {"one second of four processors over two", 0, 10'000'000, 2000, 4, 12.5F},
        {"above 100 is capped", 5, 30'000'005, 1000, 2, 100.0F},
        {"time went back (id reused)", 20'000'000, 10'000'000, 1000, 1, 0.0F},
        {"no elapsed time", 0, 10'000'000, 0, 1, 0.0F},
        {"a count of 0 divides by 1", 0, 5'000'000, 1000, 0, 50.0F},
    };
    for (const auto &c : cases) {
        EXPECT_FLOAT_EQ(processor_percentage(c.previous, c.current, c.elapsed_ms, c.logical),
                        c.percent)
            << c.name;
    }
}

// A process table that the test edits between samples; reads are counted by pid and by path.
struct FakeProcesses {
    std::map<std::uint32_t, RawProcess> table;
    std::map<std::uint32_t, std::uint64_t> started;   // by pid; 0 when not set
    std::map<std::uint32_t, std::string> short_names; // by pid; empty when not set
    std::map<std::uint32_t, std::uint64_t> entries;   // the enumeration's marks; 0 when not set
    std::set<std::uint32_t> kernel_threads;           // enumerated, never identified
    std::vector<std::uint32_t> order;
    bool enumeration_fails = false;
    std::map<std::string, std::optional<std::string>> descriptions;
    std::map<std::string, int> describe_calls;
    std::map<std::uint32_t, int> identify_calls;
    std::map<std::uint32_t, int> measure_calls;
    std::map<std::uint32_t, int> kernel_checks;
    std::map<std::uint32_t, std::optional<std::uint64_t>> proportional; // unset: unreadable
    std::map<std::uint32_t, std::uint64_t> private_bytes;               // unset: none given
    std::map<std::uint32_t, std::uint32_t> parents;                     // unset: 0
    std::map<std::uint32_t, int> proportional_calls;

    void add(std::uint32_t pid, std::string name, std::uint64_t cpu_time) {
        table[pid] = {name, "C:\\bin\\" + name + ".exe", cpu_time, 1024U * pid, pid};
        enumerate(pid);
    }

    void add_kernel_thread(std::uint32_t pid) {
        kernel_threads.insert(pid);
        enumerate(pid);
    }

    void enumerate(std::uint32_t pid) {
        if (std::find(order.begin(), order.end(), pid) == order.end())
            order.push_back(pid);
    }

    int reads(std::uint32_t pid) {
        return identify_calls[pid] + measure_calls[pid] + kernel_checks[pid];
    }

    ProcessSource source() {
        return {
            [this] {
                std::vector<ProcessEntry> listed;
                if (!enumeration_fails) {
                    for (const std::uint32_t pid : order)
                        listed.push_back({pid, entries.contains(pid) ? entries[pid] : 0});
                }
                return listed;
            },
            [this](std::uint32_t pid) -> std::optional<ProcessImage> {
                ++identify_calls[pid];
                const auto found = table.find(pid);
                if (found == table.end())
                    return std::nullopt;
                return ProcessImage{found->second.name, found->second.path, found->second.docker};
            },
            [this](std::uint32_t pid) -> std::optional<ProcessFigures> {
                ++measure_calls[pid];
                const auto found = table.find(pid);
                if (found == table.end())
                    return std::nullopt;
                const auto own = private_bytes.find(pid);
                return ProcessFigures{started[pid],
                                      short_names[pid],
                                      found->second.cpu_time,
                                      found->second.memory,
                                      own == private_bytes.end()
                                          ? std::nullopt
                                          : std::optional<std::uint64_t>(own->second),
                                      parents[pid]};
            },
            [this](std::uint32_t pid) {
                ++kernel_checks[pid];
                return kernel_threads.contains(pid);
            },
            [this](const std::string &path) {
                ++describe_calls[path];
                const auto found = descriptions.find(path);
                return found == descriptions.end() ? std::nullopt : found->second;
            },
            [this](std::uint32_t pid) {
                ++proportional_calls[pid];
                const auto found = proportional.find(pid);
                return found == proportional.end() ? std::nullopt : found->second;
            }};
    }
};

std::map<std::uint32_t, float> cpu_by_pid(const std::vector<ProcessSample> &samples) {
    std::map<std::uint32_t, float> out;
    for (const auto &s : samples)
        out[s.pid] = s.cpu;
    return out;
}

TEST(ProcessSampler, PercentagesFollowTheTimesOfThePreviousSample) {
    FakeProcesses fake;
    fake.add(10, "editor", 50'000'000);
    fake.add(20, "build", 0);
    const ProcessSource source = fake.source();
    ProcessSampler sampler = new_process_sampler(4, share_period);

    // First call: nothing to compare with, whatever the processes have used.
    EXPECT_EQ(cpu_by_pid(sample_processes(sampler, 1000, source)),
              (std::map<std::uint32_t, float>{{10, 0.0F}, {20, 0.0F}}));

    fake.add(10, "editor", 60'000'000);
    fake.add(20, "build", 40'000'000);
    fake.add(30, "new", 90'000'000);
    EXPECT_EQ(cpu_by_pid(sample_processes(sampler, 3000, source)),
              (std::map<std::uint32_t, float>{{10, 12.5F}, {20, 50.0F}, {30, 0.0F}}));

    // A clock that stands still gives 0 everywhere; the times are still taken over.
    fake.add(30, "new", 100'000'000);
    EXPECT_EQ(cpu_by_pid(sample_processes(sampler, 3000, source)),
              (std::map<std::uint32_t, float>{{10, 0.0F}, {20, 0.0F}, {30, 0.0F}}));
    fake.add(30, "new", 110'000'000);
    EXPECT_EQ(cpu_by_pid(sample_processes(sampler, 4000, source))[30], 25.0F);

    // A process that could not be read once starts again from 0.
    fake.table.erase(20);
    EXPECT_EQ(sample_processes(sampler, 5000, source).size(), 2U);
    fake.add(20, "build", 80'000'000);
    EXPECT_EQ(cpu_by_pid(sample_processes(sampler, 6000, source))[20], 0.0F);
}

TEST(ProcessSampler, FailedEnumerationEmptiesTheListAndTheTimes) {
    FakeProcesses fake;
    fake.add(10, "editor", 0);
    const ProcessSource source = fake.source();
    ProcessSampler sampler = new_process_sampler(1, share_period);
    sample_processes(sampler, 1000, source);
    fake.enumeration_fails = true;
    EXPECT_TRUE(sample_processes(sampler, 2000, source).empty());
    EXPECT_EQ(sampler.previous_tick_ms, 2000U);
    fake.enumeration_fails = false;
    fake.add(10, "editor", 10'000'000);
    EXPECT_EQ(cpu_by_pid(sample_processes(sampler, 3000, source))[10], 0.0F);
}

TEST(ProcessSampler, SamplesKeepEnumerationOrderAndFillEveryField) {
    FakeProcesses fake;
    fake.add(7, "zeta", 0);
    fake.add(0, "idle", 0);
    fake.add(3, "alpha", 0);
    fake.descriptions["C:\\bin\\zeta.exe"] = "Zeta Tool";
    ProcessSampler sampler = new_process_sampler(2, share_period);
    const auto samples = sample_processes(sampler, 1, fake.source());
    ASSERT_EQ(samples.size(), 3U);
    EXPECT_EQ(samples[0].name, "zeta");
    EXPECT_EQ(samples[0].description, "Zeta Tool");
    EXPECT_EQ(samples[0].memory, 7U * 1024U);
    EXPECT_FALSE(samples[0].disk.has_value());
    EXPECT_EQ(samples[1].pid, 0U);
    EXPECT_EQ(samples[2].name, "alpha");
    EXPECT_FALSE(samples[2].description.has_value());
}

TEST(ProcessSampler, DescriptionsAreReadOncePerPathWhateverTheOutcome) {
    FakeProcesses fake;
    fake.add(1, "editor", 0);
    fake.add(2, "editor", 0);
    fake.add(3, "none", 0);
    fake.table[2].path = fake.table[1].path;
    fake.descriptions[fake.table[1].path] = "Text Editor";
    const ProcessSource source = fake.source();
    ProcessSampler sampler = new_process_sampler(1, share_period);
    sample_processes(sampler, 1, source);
    fake.descriptions[fake.table[3].path] = "Late"; // the cached absence stands
    const auto samples = sample_processes(sampler, 2, source);
    EXPECT_EQ(samples[0].description, "Text Editor");
    EXPECT_EQ(samples[1].description, "Text Editor");
    EXPECT_FALSE(samples[2].description.has_value());
    EXPECT_EQ(fake.describe_calls,
              (std::map<std::string, int>{{fake.table[1].path, 1}, {fake.table[3].path, 1}}));
}

// Short-lived programs come and go all the time: the cache holds the paths of the last sample
// only, and a path that comes back is read again.
TEST(ProcessSampler, DescriptionsOfGoneProcessesAreForgotten) {
    FakeProcesses fake;
    fake.add(1, "editor", 0);
    const ProcessSource source = fake.source();
    ProcessSampler sampler = new_process_sampler(1, share_period);
    const std::string editor = fake.table[1].path;
    for (std::uint32_t pid = 100; pid < 150; ++pid) {
        fake.table.erase(pid - 1);
        fake.order = {1, pid};
        fake.add(pid, "job" + std::to_string(pid), 0);
        sample_processes(sampler, pid, source);
        ASSERT_EQ(sampler.descriptions.size(), 2U) << pid;
        EXPECT_TRUE(sampler.descriptions.contains(fake.table[pid].path));
    }
    EXPECT_EQ(fake.describe_calls[editor], 1); // seen in every sample: read once

    const std::string job = fake.table[149].path;
    fake.order = {1};
    sample_processes(sampler, 200, source);
    EXPECT_EQ(sampler.descriptions.size(), 1U);
    fake.descriptions[job] = "Job Runner";
    fake.order = {1, 149};
    EXPECT_EQ(sample_processes(sampler, 201, source)[1].description, "Job Runner");
    EXPECT_EQ(fake.describe_calls[job], 2);

    fake.enumeration_fails = true;
    sample_processes(sampler, 202, source);
    EXPECT_TRUE(sampler.descriptions.empty());
}

std::vector<std::string> names(const std::vector<ProcessSample> &samples) {
    std::vector<std::string> out;
    for (const auto &s : samples)
        out.push_back(s.name);
    return out;
}

// What cannot change for one process is read once: a process is the same while its id, its
// enumeration mark, its start time and its short name stay.
TEST(ProcessSamplerCache, ImageIsReadOncePerProcess) {
    FakeProcesses fake;
    fake.add(10, "editor", 0);
    fake.started[10] = 500;
    const ProcessSource source = fake.source();
    ProcessSampler sampler = new_process_sampler(1, share_period);
    for (std::uint64_t now = 1; now <= 3; ++now)
        EXPECT_EQ(names(sample_processes(sampler, now, source)),
                  std::vector<std::string>{"editor"});
    EXPECT_EQ(fake.identify_calls[10], 1);
    EXPECT_EQ(fake.measure_calls[10], 3);

    struct Change {
        const char *what;
        std::function<void()> apply;
        std::string listed;
    };
    const std::vector<Change> changes = {
        {"the id reused by a process started later",
         [&] {
             fake.add(10, "build", 0);
             fake.started[10] = 900;
         },
         "build"},
        {"an exec: same id and start time, a new short name",
         [&] {
             fake.add(10, "java", 0);
             fake.short_names[10] = "java";
         },
         "java"},
        {"a new enumeration mark under the same id",
         [&] {
             fake.add(10, "node", 0);
             fake.entries[10] = 77;
         },
         "node"},
    };
    for (const Change &change : changes) {
        const int before = fake.identify_calls[10];
        change.apply();
        EXPECT_EQ(names(sample_processes(sampler, 10 + before, source)),
                  std::vector<std::string>{change.listed})
            << change.what;
        EXPECT_EQ(fake.identify_calls[10], before + 1) << change.what;
    }
}

TEST(ProcessSamplerCache, KernelThreadIsNotReadAgainWhileItsEntryStays) {
    FakeProcesses fake;
    fake.add(1, "init", 0);
    fake.add_kernel_thread(2);
    fake.entries[2] = 4242;
    const ProcessSource source = fake.source();
    ProcessSampler sampler = new_process_sampler(1, share_period);
    EXPECT_EQ(names(sample_processes(sampler, 1, source)), std::vector<std::string>{"init"});
    const int first = fake.reads(2);
    EXPECT_GT(first, 0);
    for (std::uint64_t now = 2; now <= 5; ++now)
        EXPECT_EQ(sample_processes(sampler, now, source).size(), 1U);
    EXPECT_EQ(fake.reads(2), first);

    // A new process under the id, known by its new mark, is read afresh.
    fake.kernel_threads.erase(2);
    fake.add(2, "shell", 0);
    fake.entries[2] = 4243;
    EXPECT_EQ(names(sample_processes(sampler, 6, source)),
              (std::vector<std::string>{"init", "shell"}));
}

// Without a mark, or for a process refused without being a kernel thread, the image is asked for
// on every sample, since the id may hold a readable process next time; whether it is a kernel
// thread is asked once.
TEST(ProcessSamplerCache, UnreadableProcessesAreTriedAgain) {
    FakeProcesses fake;
    fake.add_kernel_thread(2); // no mark, as on Windows
    fake.enumerate(3);         // refused, not a kernel thread
    fake.entries[3] = 99;
    const ProcessSource source = fake.source();
    ProcessSampler sampler = new_process_sampler(1, share_period);
    for (std::uint64_t now = 1; now <= 3; ++now)
        EXPECT_TRUE(sample_processes(sampler, now, source).empty());
    EXPECT_EQ(fake.identify_calls, (std::map<std::uint32_t, int>{{2, 3}, {3, 3}}));
    EXPECT_EQ(fake.kernel_checks, (std::map<std::uint32_t, int>{{2, 1}, {3, 1}}));
    EXPECT_TRUE(fake.measure_calls.empty());

    fake.add(3, "daemon", 0); // readable now
    EXPECT_EQ(names(sample_processes(sampler, 4, source)), std::vector<std::string>{"daemon"});
}

TEST(ProcessSamplerCache, HoldsOnlyTheProcessesOfTheLastSample) {
    FakeProcesses fake;
    fake.add(1, "editor", 0);
    fake.add(2, "job", 0);
    fake.add_kernel_thread(3);
    fake.entries[3] = 7;
    const ProcessSource source = fake.source();
    ProcessSampler sampler = new_process_sampler(1, share_period);
    sample_processes(sampler, 1, source);
    EXPECT_EQ(sampler.known.size(), 3U);

    fake.order = {1};
    fake.table.erase(2);
    sample_processes(sampler, 2, source);
    EXPECT_EQ(sampler.known.size(), 1U);
    EXPECT_TRUE(sampler.known.contains(1));

    // Back under the same id and start time after it left: read afresh, not from the cache.
    fake.add(2, "job", 0);
    sample_processes(sampler, 3, source);
    EXPECT_EQ(fake.identify_calls[2], 2);

    // A process gone between enumeration and reading is not kept either.
    fake.table.erase(1);
    EXPECT_EQ(names(sample_processes(sampler, 4, source)), std::vector<std::string>{"job"});
    EXPECT_FALSE(sampler.known.contains(1));

    fake.enumeration_fails = true;
    sample_processes(sampler, 5, source);
    EXPECT_TRUE(sampler.known.empty());
}

std::size_t total_calls(const std::map<std::uint32_t, int> &calls) {
    std::size_t total = 0;
    for (const auto &[pid, count] : calls)
        total += static_cast<std::size_t>(count);
    return total;
}

// A sampler whose credit covers every read, for the tests of when a read is due and what the
// figure is between reads.
ProcessSampler sampler_with_room() {
    ProcessSampler sampler = new_process_sampler(1, share_period);
    sampler.share_budget = std::uint64_t{1} << 40;
    return sampler;
}

// The proportional read walks a process's page tables: it is due for a process seen for the
// first time, when its resident size has moved by more than an eighth since the last read, or
// when that read is 10 s old; in between the last read's share of the resident size stands.
TEST(ProcessSamplerMemory, ProportionalReadIsRenewedWhenItMayHaveMoved) {
    FakeProcesses fake;
    fake.add(10, "browser", 0);
    const ProcessSource source = fake.source();
    ProcessSampler sampler = sampler_with_room();
    struct Step {
        const char *what;
        std::uint64_t now_ms;
        std::uint64_t resident;
        std::optional<std::uint64_t> proportional; // what a read would give now
        bool read;
        std::uint64_t memory;
        std::string short_name = {};
    };
    const std::vector<Step> steps = {
        {"a new process", 1000, 8000, 3000, true, 3000},
        {"up by an eighth: the share of now", 3000, 9000, 3500, false, 3375},
        {"down by an eighth", 5000, 7000, 3500, false, 2625},
        {"up by more", 7000, 9001, 3500, true, 3500},
        {"down by more", 9000, 7874, 2900, true, 2900},
        {"steady, just under 10 s", 18999, 7874, 2000, false, 2900},
        {"steady, 10 s", 19000, 7874, 2000, true, 2000},
        {"unreadable: the resident size", 29000, 7874, std::nullopt, true, 7874},
        {"within an eighth: the resident size of now", 31000, 8000, 2000, false, 8000},
        {"unreadable, 10 s on: tried again", 39000, 8000, 2100, true, 2100},
        {"another program under the id", 40000, 8000, 1500, true, 1500, "java"},
        {"down to nothing resident", 41000, 0, 0, true, 0, "java"},
        {"any growth from nothing", 42000, 1, 0, true, 0, "java"},
        {"a clock that went back", 30000, 1, 1, true, 1, "java"},
    };
    for (const Step &step : steps) {
        fake.table[10].memory = step.resident;
        fake.proportional[10] = step.proportional;
        fake.short_names[10] = step.short_name;
        const int before = fake.proportional_calls[10];
        const auto samples = sample_processes(sampler, step.now_ms, source);
        ASSERT_EQ(samples.size(), 1U) << step.what;
        EXPECT_EQ(fake.proportional_calls[10] - before, step.read ? 1 : 0) << step.what;
        EXPECT_EQ(samples[0].memory, step.memory) << step.what;
    }
}

// A process not read yet weighs the share of a read process of the same image and parent, else
// that of its parent where it runs the same image (a fork), else its whole resident size.
TEST(ProcessSamplerMemory, UnreadProcessesWeighTheBestEstimate) {
    FakeProcesses fake;
    struct Row {
        std::uint32_t pid;
        const char *name;
        std::uint32_t parent;
        std::uint64_t resident_mib;
        std::uint64_t proportional_mib; // what a read would give
        std::uint64_t listed_mib;
        const char *what;
    };
    // The credit covers the first two reads only: the later ones, larger, wait.
    const std::vector<Row> rows = {
        {10, "zygote", 1, 40, 10, 10, "read"},
        {11, "render", 10, 40, 20, 20, "read"},
        {12, "render", 10, 80, 1, 40, "a read sibling's share"},
        {13, "zygote", 10, 80, 1, 20, "a fork: its parent's share"},
        {14, "render", 99, 80, 1, 80, "another parent: its resident size"},
        {15, "zygote", 11, 80, 1, 80, "a parent of another image: its resident size"},
    };
    for (const Row &row : rows) {
        fake.add(row.pid, row.name, 0);
        fake.parents[row.pid] = row.parent;
        fake.table[row.pid].memory = row.resident_mib * mebibyte;
        fake.proportional[row.pid] = row.proportional_mib * mebibyte;
    }
    ProcessSampler sampler = new_process_sampler(1, share_period);
    sampler.share_budget = 0;
    sampler.least_budget = 0;
    sampler.share_credit = 80 * mebibyte;
    const auto samples = sample_processes(sampler, 1000, fake.source());
    ASSERT_EQ(samples.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(samples[i].memory, rows[i].listed_mib * mebibyte) << rows[i].what;
    EXPECT_EQ(total_calls(fake.proportional_calls), 2U);
}

// The reads spend one credit, which a sample tops up by its budget and which carries over: new
// processes go first, then moved ones, then the oldest reads; a read larger than a sample's
// budget waits until the credit covers it.
TEST(ProcessSamplerMemory, ReadsSpendACreditInTheQueueOrder) {
    FakeProcesses fake;
    for (std::uint32_t pid : {1U, 2U}) {
        fake.add(pid, "steady", 0);
        fake.table[pid].memory = pid * mebibyte;
        fake.proportional[pid] = mebibyte / 2;
    }
    const ProcessSource source = fake.source();
    ProcessSampler sampler = sampler_with_room();
    sample_processes(sampler, 0, source);
    const auto read_now = [&](std::uint64_t now_ms) {
        const auto before = fake.proportional_calls;
        sample_processes(sampler, now_ms, source);
        std::vector<std::uint32_t> read;
        for (const auto &[pid, calls] : fake.proportional_calls) {
            const auto was = before.find(pid);
            if (calls != (was == before.end() ? 0 : was->second))
                read.push_back(pid);
        }
        return read;
    };
    // 1 old, 2 moved (by half), 3 new: a MiB each, and one MiB of credit per sample.
    fake.table[2].memory = mebibyte;
    fake.add(3, "fresh", 0);
    fake.table[3].memory = mebibyte;
    sampler.share_budget = mebibyte / 3 + 1;
    sampler.least_budget = 0;
    sampler.share_credit = 0;
    EXPECT_EQ(read_now(share_period_ms), std::vector<std::uint32_t>{3}) << "new first";
    EXPECT_EQ(read_now(share_period_ms + 2000), std::vector<std::uint32_t>{2}) << "then moved";
    EXPECT_EQ(read_now(share_period_ms + 4000), std::vector<std::uint32_t>{1}) << "then old";
    EXPECT_EQ(read_now(share_period_ms + 6000), std::vector<std::uint32_t>{}) << "none due";

    // A read three times a sample's budget comes once the credit has grown to it.
    fake.add(4, "large", 0);
    fake.table[4].memory = 4 * mebibyte;
    sampler.share_credit = 0;
    std::vector<std::uint32_t> read;
    int samples = 0;
    for (std::uint64_t now = share_period_ms + 8000; read.empty() && samples < 10; ++now) {
        read = read_now(now);
        ++samples;
    }
    EXPECT_EQ(read, std::vector<std::uint32_t>{4});
    EXPECT_EQ(samples, 3);
}

// The machine of the cost benchmark, with the sampler's own budget: 2 processes of 1 GiB, 8 of
// 200 MiB whose resident size moves by half every 3 s (they are always due), 200 small ones, and
// new short-lived ones at every sample. Every process is read within the bound of the queue (the
// pass window, then twice the reads ahead of it, at most one of each process, over a sample's
// budget), old reads are renewed, and the reads walk no more than the budgets gave.
TEST(ProcessSamplerMemory, EveryProcessIsReadWithinABoundedNumberOfSamples) {
    constexpr std::uint64_t step_ms = 2000;
    constexpr int samples = 1000;
    FakeProcesses fake;
    std::uint32_t next = 1;
    const auto add = [&](std::uint64_t resident) {
        const std::uint32_t pid = next++;
        fake.add(pid, "load", 0);
        fake.table[pid].memory = resident;
        fake.proportional[pid] = resident / 3;
        return pid;
    };
    std::vector<std::uint32_t> movers;
    std::uint64_t all_resident = 0;
    for (int i = 0; i < 2; ++i)
        all_resident += fake.table[add(1024 * mebibyte)].memory;
    for (int i = 0; i < 8; ++i) {
        movers.push_back(add(200 * mebibyte));
        all_resident += 300 * mebibyte;
    }
    for (int i = 0; i < 200; ++i)
        all_resident += fake.table[add(4 * mebibyte)].memory;
    constexpr int churn = 3; // new processes a sample, each living 5 samples
    constexpr int churn_life = 5;
    all_resident += churn * churn_life * 4 * mebibyte;
    const std::size_t listed = 200 + 10 + churn * churn_life;

    const ProcessSource source = fake.source();
    ProcessSampler sampler = new_process_sampler(1, share_period);
    const std::uint64_t budget = std::max(sampler.share_budget * listed, sampler.least_budget);
    const auto pass_samples = static_cast<int>(share_pass_ms / step_ms);
    const int bound = static_cast<int>(share_period_ms / step_ms) + pass_samples +
                      static_cast<int>(2 * all_resident / budget) + 2;
    ASSERT_LT(bound, samples / 2) << "the run must span the bound twice";

    std::map<std::uint32_t, int> last_read; // the sample of each process's last read
    std::map<std::uint32_t, int> first_seen;
    std::map<std::uint32_t, int> reads;
    std::uint64_t walked = 0;
    std::vector<std::uint32_t> young;
    for (int sample = 0; sample < samples; ++sample) {
        if (sample % 3 == 0 || sample % 3 == 2) { // every 3 s at 2 s a sample, near enough
            for (const std::uint32_t pid : movers)
                fake.table[pid].memory =
                    fake.table[pid].memory == 200 * mebibyte ? 300 * mebibyte : 200 * mebibyte;
        }
        for (int i = 0; i < churn; ++i)
            young.push_back(add(4 * mebibyte));
        while (young.size() > churn * churn_life) {
            fake.table.erase(young.front());
            std::erase(fake.order, young.front());
            young.erase(young.begin());
        }
        const auto before = fake.proportional_calls;
        sample_processes(sampler, static_cast<std::uint64_t>(sample) * step_ms, source);
        for (const auto &[pid, calls] : fake.proportional_calls) {
            const auto was = before.find(pid);
            if (calls == (was == before.end() ? 0 : was->second))
                continue;
            walked += std::max(fake.table[pid].memory, least_share_cost);
            last_read[pid] = sample;
            ++reads[pid];
        }
        for (const auto &[pid, process] : fake.table) {
            first_seen.try_emplace(pid, sample);
            const auto read = last_read.find(pid);
            const int since = read == last_read.end() ? first_seen[pid] : read->second;
            ASSERT_LE(sample - since, bound) << "pid " << pid << " at sample " << sample;
        }
    }
    for (std::uint32_t pid = 1; pid <= 210; ++pid)
        EXPECT_GE(reads[pid], 2) << "renewed: pid " << pid;
    EXPECT_LE(walked, budget * samples) << "the budgets of the samples";
}

// Where the figures carry the private bytes (Windows), they are the memory, and nothing else
// is read; a source with no proportional read lists the resident size.
TEST(ProcessSamplerMemory, PrivateBytesNeedNoProportionalRead) {
    FakeProcesses fake;
    fake.add(10, "editor", 0);
    fake.table[10].memory = 9000;
    fake.private_bytes[10] = 4000;
    fake.proportional[10] = 1;
    ProcessSampler sampler = new_process_sampler(1, share_period);
    EXPECT_EQ(sample_processes(sampler, 1000, fake.source())[0].memory, 4000U);
    EXPECT_TRUE(fake.proportional_calls.empty());

    fake.private_bytes.clear();
    ProcessSource without = fake.source();
    without.proportional_memory = nullptr;
    ProcessSampler plain = new_process_sampler(1, share_period);
    EXPECT_EQ(sample_processes(plain, 1000, without)[0].memory, 9000U);
}

// A system that lists COUNT ids (1, 2, ...) into whatever buffer it is given, as the Windows
// enumeration does: it fills the buffer and says so, without telling how many more there are.
struct FakeIdTable {
    std::size_t count = 0;
    bool fails = false;
    std::vector<std::size_t> asked; // buffer sizes, in ids

    std::optional<std::size_t> operator()(std::span<std::uint32_t> buffer) {
        asked.push_back(buffer.size());
        if (fails)
            return std::nullopt;
        const std::size_t written = std::min(count, buffer.size());
        for (std::size_t i = 0; i < written; ++i)
            buffer[i] = static_cast<std::uint32_t>(i + 1);
        return written * sizeof(std::uint32_t);
    }
};

TEST(ProcessEnumeration, BufferGrowsUntilTheIdsNoLongerFillIt) {
    struct Case {
        std::size_t count;
        std::size_t kept;
        std::vector<std::size_t> asked;
    };
    const std::vector<Case> cases = {
        {0, 0, {4096}},
        {140, 140, {4096}},
        {4095, 4095, {4096}},
        // A full buffer may hide more ids: it is asked again, twice as large.
        {4096, 4096, {4096, 8192}},
        {4200, 4200, {4096, 8192}},
        {9000, 9000, {4096, 8192, 16384}},
        // The bound stops the growth; what fits in it is kept.
        {most_process_ids + 5,
         most_process_ids,
         {4096, 8192, 16384, 32768, 65536, 131072, 262144, 524288, 1048576}},
    };
    for (const Case &c : cases) {
        FakeIdTable table{c.count, false, {}};
        const std::vector<std::uint32_t> ids = enumerate_growing(std::ref(table));
        EXPECT_EQ(ids.size(), c.kept) << c.count;
        EXPECT_EQ(table.asked, c.asked) << c.count;
        if (!ids.empty()) {
            EXPECT_EQ(ids.front(), 1U) << c.count;
            EXPECT_EQ(ids.back(), c.kept) << c.count;
        }
    }
}

TEST(ProcessEnumeration, FailureGivesNoIdsAndTrustsNoByteCountBeyondTheBuffer) {
    FakeIdTable failing{10, true, {}};
    EXPECT_TRUE(enumerate_growing(std::ref(failing)).empty());
    // A byte count larger than the buffer is read as a full buffer, never past it.
    const auto overstated = [](std::span<std::uint32_t> buffer) -> std::optional<std::size_t> {
        std::fill(buffer.begin(), buffer.end(), 7U);
        return buffer.size() < 8192 ? std::size_t{1} << 30 : std::size_t{12};
    };
    EXPECT_EQ(enumerate_growing(overstated), std::vector<std::uint32_t>(3, 7U));
}

// The system's own process table, read through the platform's backend.
TEST(ProcessSamplerSystem, ListsThisTestProcess) {
    ProcessSampler sampler = new_process_sampler(1, share_period);
    sample_processes(sampler, 1000);
    const auto samples = sample_processes(sampler, 3000);
    const auto own = std::find_if(samples.begin(), samples.end(), [](const ProcessSample &s) {
        return s.pid == testing::own_process_id();
    });
    ASSERT_NE(own, samples.end());
    EXPECT_EQ(own->name, "quorvane_sensors_tests");
    EXPECT_GT(own->memory, 0U);
    for (const auto &s : samples) {
        EXPECT_FALSE(s.name.empty());
        EXPECT_GE(s.cpu, 0.0F);
        EXPECT_LE(s.cpu, 100.0F);
    }
}

} // namespace
} // namespace quorvane
