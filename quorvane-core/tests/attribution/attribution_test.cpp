/*
 * Checks by table which cause attribute_load names for a snapshot and resource, how
 * dominant_resource breaks ties between stalls, and how attribute_findings turns findings into
 * verdicts. Small builders (proc, with, container, hosted, linux_engine) assemble snapshots so
 * each row sets only the figures its threshold needs. Every row is compared whole against an
 * expected optional Cause, with the row's name printed on failure. The rows sit right at each
 * boundary, so a moved threshold shows up in the row named after it.
 */
#include "attribution/attribution.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// A quiet NaN, used where a figure or a stall is not a number, to pin down how it sorts and
// whether it passes the thresholds.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// A decimal gigabyte, so 2900 * gb / 1000 is exactly 2.9e9 bytes; the process group tests use a
// binary megabyte instead.
constexpr std::uint64_t gb = 1000ULL * 1000 * 1000;

// Fills the aggregate in its declaration order: name, description, disk, memory, pid, cpu. Disk
// and description default to absent, which the disk rows rely on.
ProcessSample proc(std::string name, std::uint32_t pid, float cpu, std::uint64_t memory = 0,
                   std::optional<float> disk = std::nullopt,
                   std::optional<std::string> description = std::nullopt) {
    return {std::move(name), std::move(description), disk, memory, pid, cpu};
}

// The default utilization of 100 keeps the processor coverage check passable for rows not about
// coverage; std::nullopt and 0 exercise its two special cases.
Snapshot with(std::vector<ProcessSample> processes, std::optional<float> utilization = 100.0F) {
    Snapshot snapshot;
    snapshot.processes = std::move(processes);
    snapshot.utilization = utilization;
    return snapshot;
}

// The expected cause for an ordinary process: its display label, its pid as target, and the advice
// to close it.
Cause plain(std::string label, std::uint32_t pid) {
    return {std::move(label), cause_target::Process{pid}, Advice::CloseIt};
}

// One table row: a name printed on failure, the input, the resource asked about, and the cause
// expected, or none.
struct LoadCase {
    std::string name;
    Snapshot snapshot;
    Resource resource;
    std::optional<Cause> expected;
};

TEST(AttributeLoad, ProcessorThresholds) {
    const std::vector<LoadCase> cases = {
        {"coverage 0.58", with({proc("a", 1, 29.0F)}, 50.0F), Resource::Cpu, std::nullopt},
        {"coverage exactly 0.6", with({proc("a", 1, 20.0F), proc("b", 2, 10.0F)}, 50.0F),
         Resource::Cpu, plain("a", 1)},
        {"coverage is over ungrouped samples",
         with({proc("a", 1, 15.0F), proc("A", 2, 15.0F)}, 50.0F), Resource::Cpu,
         plain("a (2 processes)", 1)},
        {"no utilization", with({proc("a", 1, 90.0F)}, std::nullopt), Resource::Cpu, std::nullopt},
        {"zero utilization skips coverage", with({proc("a", 1, 25.0F)}, 0.0F), Resource::Cpu,
         plain("a", 1)},
        {"top group 19.9", with({proc("a", 1, 19.9F)}, 19.9F), Resource::Cpu, std::nullopt},
        {"top group exactly 20", with({proc("a", 1, 20.0F)}, 20.0F), Resource::Cpu, plain("a", 1)},
        {"runner-up 20.1", with({proc("b", 2, 20.1F), proc("a", 1, 30.0F)}, 60.0F), Resource::Cpu,
         std::nullopt},
        {"exactly 1.5 times the runner-up", with({proc("b", 2, 20.0F), proc("a", 1, 30.0F)}, 60.0F),
         Resource::Cpu, plain("a", 1)},
        {"runner-up at zero", with({proc("a", 1, 30.0F), proc("b", 2, 0.0F)}, 30.0F), Resource::Cpu,
         plain("a", 1)},
        {"NaN figure sorts first and fails the floor",
         with({proc("a", 1, 50.0F), proc("b", 2, nan)}, 0.0F), Resource::Cpu, std::nullopt},
        {"no processes", with({}, 0.0F), Resource::Cpu, std::nullopt},
        {"tie keeps first appearance but fails dominance",
         with({proc("a", 1, 30.0F), proc("b", 2, 30.0F)}, 60.0F), Resource::Cpu, std::nullopt},
    };
    // The whole optional is compared, so a row expecting no cause fails on any cause, and a
    // differing label, target or advice fails too.
    for (const LoadCase &c : cases) {
        EXPECT_EQ(attribute_load(c.snapshot, c.resource), c.expected) << c.name;
    }
}

// Memory and disk use the same 1.5 times lead: 3 GB leads 2 GB just enough, 2.5 GB not, and input
// order does not matter. In the first row 2.9 GB leads 1.1 GB by far more than that, so its
// missing cause comes from the share of the total. Disk considers only samples that carry a disk
// figure: 3.0 against 2.0 passes, against 2.1 it would need 3.15.
TEST(AttributeLoad, MemoryAndDiskThresholds) {
    const std::vector<LoadCase> cases = {
        {"share 0.29",
         with({proc("a", 1, 0, 2900 * gb / 1000), proc("b", 2, 0, 1 * gb), proc("c", 3, 0, 1 * gb),
               proc("d", 4, 0, 1 * gb), proc("e", 5, 0, 1 * gb), proc("f", 6, 0, 1 * gb),
               proc("g", 7, 0, 1 * gb), proc("h", 8, 0, 1 * gb),
               proc("i", 9, 0, 1100 * gb / 1000)}),
         Resource::Memory, std::nullopt},
        {"runner-up 2.5 GB", with({proc("a", 1, 0, 3 * gb), proc("b", 2, 0, 2500 * gb / 1000)}),
         Resource::Memory, std::nullopt},
        {"runner-up 2 GB", with({proc("b", 2, 0, 2 * gb), proc("a", 1, 0, 3 * gb)}),
         Resource::Memory, plain("a", 1)},
        {"all memory zero", with({proc("a", 1, 0, 0)}), Resource::Memory, std::nullopt},
        {"memory of a lone group", with({proc("a", 1, 0, 1)}), Resource::Memory, plain("a", 1)},
        {"disk absent everywhere", with({proc("a", 1, 90.0F, 5 * gb)}), Resource::Disk,
         std::nullopt},
        {"disk leader",
         with({proc("a", 1, 0, 0, 2.0F), proc("b", 2, 0, 0), proc("c", 3, 0, 0, 3.0F)}),
         Resource::Disk, plain("c", 3)},
        {"disk leader not clear", with({proc("a", 1, 0, 0, 2.1F), proc("c", 3, 0, 0, 3.0F)}),
         Resource::Disk, std::nullopt},
        {"disk all zero", with({proc("a", 1, 0, 0, 0.0F)}), Resource::Disk, std::nullopt},
        {"disk candidate is a group of one",
         with({proc("a", 1, 0, 0, 5.0F, "Tool"), proc("a", 2, 0, 0, 1.0F)}), Resource::Disk,
         plain("Tool", 1)},
    };
    // The last disk row expects the label Tool with no process count although both samples are
    // named a, so the disk leader stands as a group of its own sample, labelled by its
    // description.
    for (const LoadCase &c : cases) {
        EXPECT_EQ(attribute_load(c.snapshot, c.resource), c.expected) << c.name;
    }
}

// The name is always name- plus the id, which the expected causes use as their label; fields go
// id, name, memory, limit, cpu.
Container container(std::string id, std::uint64_t memory, float cpu = 0.0F,
                    std::optional<std::uint64_t> limit = std::nullopt) {
    return {id, "name-" + id, memory, limit, cpu};
}

// Puts one engine host, pid 40 with 80 processor and 8 GB, beside the containers; rows vary its
// name to check which names count as a host, including a known prefix followed by more text.
Snapshot hosted(std::vector<Container> containers, std::string host = "VmmemWSL") {
    Snapshot snapshot = with({proc(std::move(host), 40, 80.0F, 8 * gb)});
    snapshot.containers = std::move(containers);
    return snapshot;
}

// Containers are ranked among themselves with the 1.5 times lead, by memory under Memory and by
// processor under Cpu; when none leads clearly, or none is listed, the host itself is named with
// the advice to limit the engine's memory. A container at 9.6 of its 10 GB limit gets that advice
// too, while 9.4 GB or a limit of 0 gets the advice to close it.
TEST(AttributeLoad, DockerHostsAndContainers) {
    // The fallback cause: the host's pid 40 under the fixed label Docker.
    const Cause docker{"Docker", cause_target::Process{40}, Advice::LimitDockerMemory};
    const auto in = [](std::string id, Advice advice) {
        return Cause{"name-" + id, cause_target::Container{id}, advice};
    };
    const std::vector<LoadCase> cases = {
        {"no containers", hosted({}), Resource::Cpu, docker},
        {"docker desktop host", hosted({}, "Docker Desktop"), Resource::Memory, docker},
        {"backend host", hosted({}, "com.docker.backend"), Resource::Cpu, docker},
        {"host prefix on a longer name", hosted({}, "vmmem.exe-helper"), Resource::Cpu, docker},
        {"3 GB against 1 GB", hosted({container("x", 1 * gb), container("y", 3 * gb)}),
         Resource::Memory, in("y", Advice::CloseIt)},
        {"3 GB against 2.5 GB", hosted({container("x", 3 * gb), container("y", 2500 * gb / 1000)}),
         Resource::Memory, docker},
        {"lone container", hosted({container("x", 0)}), Resource::Memory, in("x", Advice::CloseIt)},
        {"by processor under cpu",
         hosted({container("x", 9 * gb, 10.0F), container("y", 1 * gb, 40.0F)}), Resource::Cpu,
         in("y", Advice::CloseIt)},
        {"runner-up at zero cpu", hosted({container("x", 1, 1.0F), container("y", 9 * gb, 0.0F)}),
         Resource::Cpu, in("x", Advice::CloseIt)},
        {"at its limit", hosted({container("x", 9600 * gb / 1000, 0, 10 * gb)}), Resource::Memory,
         in("x", Advice::LimitDockerMemory)},
        {"below its limit", hosted({container("x", 9400 * gb / 1000, 0, 10 * gb)}),
         Resource::Memory, in("x", Advice::CloseIt)},
        {"limit of zero", hosted({container("x", 1 * gb, 0, 0)}), Resource::Memory,
         in("x", Advice::CloseIt)},
    };
    for (const LoadCase &c : cases) {
        EXPECT_EQ(attribute_load(c.snapshot, c.resource), c.expected) << c.name;
    }
}

// A Linux engine: the container's processes under their own names beside dockerd, known by the
// platform to be the engine's. Alone each would not dominate "code"; together they do.
Snapshot linux_engine(std::vector<Container> containers) {
    // Marked below as engine members, sh, stress and dockerd group to 30 + 30 + 1 = 61 against
    // code's 35, clearing 1.5 times (52.5), where 30 alone would not. The pid 40 the first row
    // expects is the one the grouping rule leaves: after stress the mean 2.5 GB is below its 3 GB,
    // after dockerd the mean of about 3.3 GB is below its 5 GB.
    std::vector<ProcessSample> processes = {proc("sh", 41, 30.0F, 2 * gb), proc("code", 50, 35.0F),
                                            proc("stress", 42, 30.0F, 3 * gb),
                                            proc("dockerd", 40, 1.0F, 5 * gb)};
    // Indices 0, 2 and 3 are sh, stress and dockerd; code stays an ordinary process.
    for (const std::size_t engine : {0U, 2U, 3U})
        processes[engine].docker = true;
    Snapshot snapshot = with(std::move(processes));
    snapshot.containers = std::move(containers);
    return snapshot;
}

// Once the engine group wins, the listed containers are ranked as in the hosted rows, 60 against 1
// processor or 4 GB against 1 GB; with none listed the group itself is named.
TEST(AttributeLoad, LinuxEngineProcessesAttributeToDockerAndItsContainers) {
    const std::vector<LoadCase> cases = {
        {"no containers listed", linux_engine({}), Resource::Cpu,
         Cause{"Docker", cause_target::Process{40}, Advice::LimitDockerMemory}},
        {"the busy container", linux_engine({container("a", gb, 60.0F), container("b", gb, 1.0F)}),
         Resource::Cpu, Cause{"name-a", cause_target::Container{"a"}, Advice::CloseIt}},
        {"by memory", linux_engine({container("a", 1 * gb), container("b", 4 * gb)}),
         Resource::Memory, Cause{"name-b", cause_target::Container{"b"}, Advice::CloseIt}},
    };
    for (const LoadCase &c : cases) {
        EXPECT_EQ(attribute_load(c.snapshot, c.resource), c.expected) << c.name;
    }
}

// A cause's label is shown to the user: a reordering or control character in a name must not
// reach it.
TEST(AttributeLoad, CauseLabelsWithoutBidiOrControlCharacters) {
    // The reordering character the test is about, placed inside a container name and at the front
    // of a process name.
    const std::string override = "\xE2\x80\xAE";
    Snapshot snapshot = hosted({container("x", 3 * gb)});
    snapshot.containers[0].name = "db" + override + "\t1";
    // Both the reordering sequence and the tab are dropped from the label, leaving db1.
    EXPECT_EQ(attribute_load(snapshot, Resource::Memory)->label, "db1");
    EXPECT_EQ(attribute_load(with({proc(override + "exe.evil", 1, 90.0F)}), Resource::Cpu),
              plain("exe.evil", 1));
}

// Known task names turn a cause into a background task with its own advice, matched on the process
// name, not the description: a process named scanner whose description reads MsMpEng stays
// ordinary, though its label shows the description. MsMpEng and msmpeng group case-insensitively
// to 90 and take the description as label, while a name shorter than the known one does not match.
TEST(AttributeLoad, KnownBackgroundTasks) {
    const auto task = [](std::string label, Advice advice) {
        return Cause{std::move(label), cause_target::BackgroundTask{}, advice};
    };
    const std::vector<LoadCase> cases = {
        {"MsMpEng", with({proc("MsMpEng", 1, 90.0F)}), Resource::Cpu,
         task("MsMpEng", Advice::AddExclusion)},
        {"by description label",
         with({proc("MsMpEng", 1, 45.0F, 0, std::nullopt, "Antimalware Service Executable"),
               proc("msmpeng", 2, 45.0F)}),
         Resource::Cpu, task("Antimalware Service Executable (2 processes)", Advice::AddExclusion)},
        {"name decides, not description",
         with({proc("scanner", 1, 90.0F, 0, std::nullopt, "MsMpEng")}), Resource::Cpu,
         plain("MsMpEng", 1)},
        {"SearchIndexer", with({proc("SearchIndexer", 1, 90.0F)}), Resource::Cpu,
         task("SearchIndexer", Advice::PauseIt)},
        {"TiWorker", with({proc("TiWorker", 1, 90.0F)}), Resource::Cpu,
         task("TiWorker", Advice::PauseIt)},
        {"shorter than the prefix", with({proc("searchindex", 1, 90.0F)}), Resource::Cpu,
         plain("searchindex", 1)},
    };
    for (const LoadCase &c : cases) {
        EXPECT_EQ(attribute_load(c.snapshot, c.resource), c.expected) << c.name;
    }
}

// Stalls are given as cpu, memory, disk. Equal stalls go to the earlier resource, so memory beats
// disk at 0.6 each, and a NaN memory stall loses to a cpu stall of 0.1.
TEST(DominantResource, TiesFavourCpuThenMemory) {
    struct Case {
        Stalls stalls;
        Resource resource;
        float stall;
    };
    const std::vector<Case> cases = {
        {{0.5F, 0.5F, std::nullopt}, Resource::Cpu, 0.5F},
        {{0.5F, 0.6F, 0.6F}, Resource::Memory, 0.6F},
        {{0.5F, 0.6F, 0.7F}, Resource::Disk, 0.7F},
        {{0.1F, nan, 0.05F}, Resource::Cpu, 0.1F},
    };
    for (const Case &c : cases) {
        const DominantResource dominant = dominant_resource(c.stalls);
        EXPECT_EQ(dominant.resource, c.resource);
        EXPECT_EQ(dominant.stall, c.stall);
    }
}

// Only the kind matters to attribution here; each verdict carries its finding back unchanged.
CoreFinding finding(FindingKind kind) { return {"d", "b", Severity::Degraded, kind}; }

// Memory is chosen only once its stall reaches 0.4: at 0.39 against a cpu stall of 0.1 the
// processor hog is still named, and a NaN cpu stall still yields the processor hog. The power
// finding is attributed to the power supply whatever the stalls.
TEST(AttributeFindings, ResourceChoiceAndVerdicts) {
    // A processor hog and a memory hog, so the chosen resource shows in the cause.
    Snapshot snapshot = with({proc("cpuhog", 1, 90.0F, 1), proc("memhog", 2, 1.0F, 8 * gb)});
    const std::vector<CoreFinding> findings = {finding(FindingKind::ClockBelowBase),
                                               finding(FindingKind::PowerBelowFloor)};

    // Sets the stalls on the shared snapshot and collects each verdict's label; the snapshot keeps
    // the last stalls set, which the checks after these calls depend on.
    const auto causes = [&](Stalls stalls) {
        snapshot.stalls = stalls;
        std::vector<std::optional<std::string>> labels;
        for (const Verdict &verdict : attribute_findings(snapshot, findings)) {
            labels.push_back(verdict.cause_label);
        }
        return labels;
    };
    const std::string power = "The power being supplied to this machine";
    using Labels = std::vector<std::optional<std::string>>;
    EXPECT_EQ(causes({0.3F, 0.3F, std::nullopt}), (Labels{"cpuhog", power}));
    EXPECT_EQ(causes({0.1F, 0.39F, std::nullopt}), (Labels{"cpuhog", power}));
    EXPECT_EQ(causes({0.1F, 0.4F, std::nullopt}), (Labels{"memhog", power}));
    EXPECT_EQ(causes({0.5F, 0.5F, std::nullopt}), (Labels{"cpuhog", power}));
    EXPECT_EQ(causes({nan, 0.9F, std::nullopt}), (Labels{"cpuhog", power}));
    // A dominant disk stall finds nobody while no sample carries a disk figure.
    EXPECT_EQ(causes({0.5F, 0.5F, 0.9F}), (Labels{std::nullopt, power}));

    // The snapshot still holds the stalls 0.5, 0.5, 0.9 from the last call, so disk dominates and
    // the first finding gets no cause, target or advice.
    const std::vector<Verdict> verdicts = attribute_findings(snapshot, findings);
    ASSERT_EQ(verdicts.size(), 2U);
    EXPECT_EQ(verdicts[0], (Verdict{findings[0], std::nullopt, std::nullopt, Advice::None}));
    EXPECT_EQ(verdicts[1],
              (Verdict{findings[1], power, cause_target::PowerSupply{}, Advice::CheckCharger}));
}

// With no samples and no stalls nothing can be named, yet each finding still yields one verdict in
// the same order, and no findings yield no verdicts.
TEST(AttributeFindings, EmptySnapshotFindsNoCause) {
    const std::vector<CoreFinding> findings = {finding(FindingKind::NearTjMax),
                                               finding(FindingKind::ThrottleSignal)};
    const std::vector<Verdict> verdicts = attribute_findings(Snapshot{}, findings);
    ASSERT_EQ(verdicts.size(), 2U);
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        EXPECT_EQ(verdicts[i], (Verdict{findings[i], std::nullopt, std::nullopt, Advice::None}));
    }
    EXPECT_TRUE(attribute_findings(Snapshot{}, {}).empty());
}

} // namespace
} // namespace quorvane
