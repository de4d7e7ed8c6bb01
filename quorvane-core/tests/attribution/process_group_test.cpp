/*
 * Checks group_processes: samples join the first group whose name matches theirs under full
 * Unicode lower-casing, while engine-marked samples join a single Docker group instead. Each group
 * sums processor and memory, keeps the first description present and moves its representative pid
 * to a member whose memory exceeds the group's running mean. A linear reference restates that rule
 * so a large mixed input can be compared against the function group for group, in order.
 */
#include "attribution/process_group.hpp"

#include "text/lower_case.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// A binary megabyte; only exact equality of the byte sums matters here.
constexpr std::uint64_t mb = 1024 * 1024;

// Disk is left absent, since grouping is checked only on memory, processor, pid and description.
ProcessSample sample(std::string name, std::uint32_t pid, std::uint64_t memory, float cpu = 0.0F,
                     std::optional<std::string> description = std::nullopt) {
    return {std::move(name), std::move(description), std::nullopt, memory, pid, cpu};
}

// Three spellings of worker form one group named by its first member; processor sums to 1.5 + 2 +
// 0.5 = 4.0, memory to 450 MB, and groups keep the order of their first member.
TEST(GroupProcesses, CaseInsensitiveNamesAndRepresentative) {
    const std::vector<ProcessSample> samples = {
        sample("worker", 10, 100 * mb, 1.5F),
        sample("Code", 20, 10 * mb, 4.0F),
        sample("Worker", 11, 300 * mb, 2.0F, "Build Worker"),
        sample("worker", 12, 50 * mb, 0.5F, "Other Description"),
    };
    const std::vector<ProcessGroup> groups = group_processes(samples);
    ASSERT_EQ(groups.size(), 2U);
    // Mean after the second member is 200 MB (300 above it); after the third 150 MB (50 not).
    EXPECT_EQ(groups[0], (ProcessGroup{"worker", "Build Worker", 3, 450 * mb, 11, 4.0F}));
    EXPECT_EQ(groups[1], (ProcessGroup{"Code", std::nullopt, 1, 10 * mb, 20, 4.0F}));
}

// Engine members sh, dockerd and containerd sum to 10 + 80 + 1 = 91 MB and 52 processor; the pid
// moves to dockerd (mean 45 MB below 80) and stays (mean about 30 MB is not below 1). The unmarked
// sh with pid 4 forms its own group, apart from the marked sh.
TEST(GroupProcesses, DockerEngineProcessesFormOneGroupThatNoNameJoins) {
    std::vector<ProcessSample> samples = {
        sample("sh", 1, 10 * mb, 50.0F),     sample("dockerd", 2, 80 * mb, 1.0F),
        sample("Docker", 3, 5 * mb, 2.0F),   sample("sh", 4, 1 * mb, 3.0F),
        sample("containerd", 5, mb, 1.0F),
    };
    for (const std::size_t engine : {0U, 1U, 4U})
        samples[engine].docker = true;
    const std::vector<ProcessGroup> groups = group_processes(samples);
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0], (ProcessGroup{"Docker", std::nullopt, 3, 91 * mb, 2, 52.0F, true}));
    EXPECT_EQ(groups[1].name, "Docker") << "a process merely named Docker stays apart";
    EXPECT_FALSE(groups[1].docker);
    EXPECT_EQ(groups[2], (ProcessGroup{"sh", std::nullopt, 1, mb, 4, 3.0F}));
    EXPECT_EQ(group_display_name(groups[0]), "Docker (3 processes)");
}

TEST(GroupProcesses, UnicodeCaseFolding) {
    // Full lower-casing joins these; a byte-wise or ASCII-only fold would not.
    const std::vector<ProcessSample> samples = {
        sample("\xC3\x84rger", 1, 1),                     // Ärger
        sample("\xC3\xA4RGER", 2, 1),                     // äRGER
        sample("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", 3, 1), // ΟΔΟΣ
        sample("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", 4, 1), // οδος
        sample("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", 5, 1), // οδοσ: another word
    };
    const std::vector<ProcessGroup> groups = group_processes(samples);
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].count, 2U);
    EXPECT_EQ(groups[1].name, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3");
    EXPECT_EQ(groups[1].count, 2U);
    EXPECT_EQ(groups[2].count, 1U);
}

// The grouping rule as it reads: each sample looks through the groups so far, in order, for the
// first whose lower-cased name equals its own; Docker members look only for the Docker group.
std::vector<ProcessGroup> linear_reference_groups(const std::vector<ProcessSample> &processes) {
    std::vector<ProcessGroup> groups;
    for (const ProcessSample &sample : processes) {
        const auto same = [&](const ProcessGroup &group) {
            // An engine sample matches only the engine group, and an ordinary sample never matches
            // it, even when named Docker.
            return sample.docker ? group.docker
                                 : !group.docker && text::lower_case(group.name) ==
                                                        text::lower_case(sample.name);
        };
        const auto found = std::find_if(groups.begin(), groups.end(), same);
        if (found == groups.end()) {
            // A group opened by an engine sample is named Docker and starts without that sample's
            // description.
            groups.push_back({sample.docker ? std::string("Docker") : sample.name,
                              sample.docker ? std::nullopt : sample.description, 1, sample.memory,
                              sample.pid, sample.cpu, sample.docker});
            continue;
        }
        ProcessGroup &group = *found;
        group.count += 1;
        if (!group.description && sample.description)
            group.description = sample.description;
        group.cpu += sample.cpu;
        // Adds memory saturating at the largest value instead of wrapping.
        group.memory = group.memory > std::numeric_limits<std::uint64_t>::max() - sample.memory
                           ? std::numeric_limits<std::uint64_t>::max()
                           : group.memory + sample.memory;
        // Checked after count and sum include the sample; the strict less-than keeps the earlier
        // pid when the mean equals the sample's memory.
        if (group.memory / group.count < sample.memory)
            group.pid = sample.pid;
    }
    return groups;
}

// Memory ((i * 7) % 5 + 1) MB cycles 1, 3, 5, 2, 4, so means rise and fall. The 500 extra samples
// use 170 suffixes, so suffixes 0 to 159 get three members and the rest two, with memory (i % 13)
// MB including zeros.
TEST(GroupProcesses, SameGroupsOrderAndIdsAsTheLinearRule) {
    struct Name {
        const char *name;
        bool docker = false;
        const char *description = nullptr;
    };
    const std::vector<Name> names = {
        {"bash"},
        {"Code", false, "Visual Editor"},
        {"BASH"},
        {"dockerd", true},
        {"Docker"},
        {"code"},
        {"\xC3\x84rger"},
        {"sh", true},
        {"\xC3\xA4RGER"},
        {"docker"},
        {"containerd", true},
        {"bash"},
        {""},
        {"CODE", false, "Other"},
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
        {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        {"sh"},
        {"Sh"},
    };
    std::vector<ProcessSample> samples;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto description = names[i].description != nullptr
                                     ? std::optional<std::string>(names[i].description)
                                     : std::nullopt;
        // Uneven memory, so that the representative id moves about.
        samples.push_back(sample(names[i].name, static_cast<std::uint32_t>(100 + i),
                                 ((i * 7) % 5 + 1) * mb, static_cast<float>(i) * 0.5F,
                                 description));
        samples.back().docker = names[i].docker;
    }
    // Many distinct names as well, mixed in with the table.
    for (std::uint32_t i = 0; i < 500; ++i)
        samples.push_back(sample((i % 2 == 0 ? "Job" : "job") + std::to_string(i % 170), 1000 + i,
                                 (i % 13) * mb));
    EXPECT_EQ(group_processes(samples), linear_reference_groups(samples));
}

TEST(GroupProcesses, MemorySaturatesAndAnEqualMeanKeepsThePid) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Each member holds max - 5, so an unchecked sum would wrap to a small value.
    const std::vector<ProcessSample> big = {sample("a", 1, max - 5), sample("a", 2, max - 5)};
    const std::vector<ProcessGroup> saturated = group_processes(big);
    ASSERT_EQ(saturated.size(), 1U);
    EXPECT_EQ(saturated[0].memory, max);
    EXPECT_EQ(saturated[0].pid, 2U); // max / 2 is below the second member's memory

    const std::vector<ProcessSample> equal = {sample("a", 1, 100), sample("A", 2, 100)};
    EXPECT_EQ(group_processes(equal)[0].pid, 1U); // the mean 100 is not below 100
}

// A description, when present, replaces the name, and the count suffix appears only from two
// members up.
TEST(GroupDisplayName, LabelAndCount) {
    EXPECT_EQ(group_display_name({"worker", "Build Worker", 3, 0, 1, 0.0F}),
              "Build Worker (3 processes)");
    EXPECT_EQ(group_display_name({"worker", std::nullopt, 1, 0, 1, 0.0F}), "worker");
    EXPECT_EQ(group_display_name({"worker", std::nullopt, 2, 0, 1, 0.0F}), "worker (2 processes)");
    EXPECT_EQ(group_display_name({"worker", "Build Worker", 1, 0, 1, 0.0F}), "Build Worker");
    EXPECT_TRUE(group_processes({}).empty());
}

} // namespace
} // namespace quorvane
