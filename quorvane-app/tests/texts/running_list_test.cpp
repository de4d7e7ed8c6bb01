/*
 * Checks build_running_list, which turns a Snapshot of processes and containers, plus the shown
 * classification, into rows of Culprits. Processes are grouped by lower-cased name and sorted by
 * memory under memory or disk pressure, by processor time otherwise. The list is capped at
 * fourteen groups. Docker-related processes become a "Docker" row followed by up to four
 * containers. The helpers give each sample a new pid, and names() indents container rows so their
 * position is visible.
 */
#include "texts/running_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace {

constexpr std::uint64_t mib = 1048576;
constexpr std::uint64_t gib = 1024 * mib;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

ProcessSample process(std::string name, float cpu, std::uint64_t memory,
                      std::optional<std::string> description = std::nullopt) {
    // The static counter gives every sample made anywhere in this run a distinct pid in creation
    // order.
    static std::uint32_t next_pid = 100;
    return {std::move(name), std::move(description), std::nullopt, memory, next_pid++, cpu};
}

// A process that the platform knows to belong to the Docker engine.
ProcessSample engine_process(std::string name, float cpu, std::uint64_t memory) {
    ProcessSample sample = process(std::move(name), cpu, memory);
    sample.docker = true;
    return sample;
}

Container container(std::string name, float cpu, std::uint64_t memory,
                    std::optional<std::uint64_t> limit = std::nullopt) {
    // The container id is derived from its name; memory and the optional limit are in bytes, as
    // RowFields shows.
    return {"id-" + name, std::move(name), memory, limit, cpu};
}

Snapshot snapshot(std::vector<ProcessSample> processes, std::vector<Container> containers = {}) {
    Snapshot s;
    s.processes = std::move(processes);
    s.containers = std::move(containers);
    return s;
}

constexpr Classification no_cause{Tier::Easy, cause_none, 0};
// Index 0 is cpu, 1 memory and 2 disk; disk pressure is Strained yet still sorts by memory, so
// only the cause picks the order.
constexpr Classification cpu_pressure{Tier::Braced, cause_pressure, 0};
constexpr Classification memory_pressure{Tier::Braced, cause_pressure, 1};
constexpr Classification disk_pressure{Tier::Strained, cause_pressure, 2};
constexpr Classification finding_cause{Tier::Braced, cause_finding, 4};

std::vector<std::string> names(const std::vector<Culprit> &list) {
    std::vector<std::string> out;
    for (const Culprit &c : list) {
        // Container rows get two leading spaces so expected lists show which rows sit under a
        // Docker row.
        out.push_back(c.is_container ? "  " + c.name : c.name);
    }
    return out;
}

TEST(RunningList, NothingRunningGivesEmptyList) {
    // A container with no process gives no rows, since containers appear only under a Docker row.
    EXPECT_TRUE(build_running_list(snapshot({}, {container("web", 1.0F, mib)}), no_cause).empty());
}

TEST(RunningList, OrderFollowsTheShownCause) {
    // "big" holds the most memory, "busy" the most processor time.
    const Snapshot s = snapshot({process("busy", 50.0F, 10 * mib), process("big", 5.0F, gib),
                                 process("mid", 20.0F, 100 * mib)});
    struct Case {
        std::string name;
        Classification shown;
        std::vector<std::string> order;
    };
    // Under memory or disk pressure, "big" with 1 GiB leads; otherwise the order is by processor
    // time, with "busy" at 50 first.
    const std::vector<Case> cases = {
        {"no cause", no_cause, {"busy", "mid", "big"}},
        {"cpu pressure", cpu_pressure, {"busy", "mid", "big"}},
        {"a finding", finding_cause, {"busy", "mid", "big"}},
        {"memory pressure", memory_pressure, {"big", "mid", "busy"}},
        {"disk pressure", disk_pressure, {"big", "mid", "busy"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(names(build_running_list(s, c.shown)), c.order) << c.name;
    }
}

TEST(RunningList, TiesAndTheTotalOrder) {
    struct Case {
        std::string name;
        std::vector<ProcessSample> processes;
        Classification shown;
        std::vector<std::string> order;
    };
    // Processor ties fall back to more memory, then to first seen. Memory order ignores processor
    // time. +0.0 sorts above -0.0 and NaN above every number, so the order is total. Names
    // differing only in case join one group, named after the first seen with a count, and their
    // cpu is summed: 5 + 5 = 10 puts it above "other" at 8.
    const std::vector<Case> cases = {
        {"equal cpu: more memory first",
         {process("a", 10.0F, mib), process("b", 10.0F, 2 * mib)},
         no_cause,
         {"b", "a"}},
        {"equal cpu and memory: first seen first",
         {process("a", 10.0F, mib), process("b", 10.0F, mib), process("c", 10.0F, mib)},
         no_cause,
         {"a", "b", "c"}},
        {"equal memory in memory order: first seen first, cpu ignored",
         {process("a", 1.0F, mib), process("b", 90.0F, mib)},
         memory_pressure,
         {"a", "b"}},
        {"+0.0 above -0.0 whatever the memory",
         {process("neg", -0.0F, gib), process("pos", 0.0F, mib)},
         no_cause,
         {"pos", "neg"}},
        {"NaN above every number",
         {process("num", 100.0F, mib), process("nan", nan_f, mib)},
         no_cause,
         {"nan", "num"}},
        {"same name in other case is one group",
         {process("Worker", 5.0F, mib), process("other", 8.0F, mib), process("worker", 5.0F, mib)},
         no_cause,
         {"Worker (2 processes)", "other"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(names(build_running_list(snapshot(c.processes), c.shown)), c.order) << c.name;
    }
}

TEST(RunningList, AtMostFourteenGroupsLargestFirst) {
    std::vector<ProcessSample> processes;
    for (int i = 0; i < 20; ++i) {
        // app i has cpu i, so in processor order the fourteen kept are app19 down to app6.
        processes.push_back(process("app" + std::to_string(i), static_cast<float>(i), mib));
    }
    std::vector<std::string> expected;
    for (int i = 19; i >= 6; --i) {
        expected.push_back("app" + std::to_string(i));
    }
    EXPECT_EQ(names(build_running_list(snapshot(processes), cpu_pressure)), expected);
}

TEST(RunningList, DockerRowsAndTheirContainers) {
    const std::vector<Container> six = {
        container("c1", 1.0F, 100 * mib), container("c2", 6.0F, 600 * mib),
        container("c3", 3.0F, 300 * mib), container("c4", 5.0F, 500 * mib),
        container("c5", 2.0F, 200 * mib), container("c6", 4.0F, 400 * mib)};
    struct Case {
        std::string name;
        std::vector<ProcessSample> processes;
        std::vector<Container> containers;
        Classification shown;
        std::vector<std::string> rows;
    };
    // Host processes are recognised by a name prefix such as VmmemWSL, vmmem, Docker Desktop or
    // com.docker.*, matched after full Unicode lower-casing and only at the start of the name.
    // Each such name group becomes its own Docker row with the same containers under it. Processes
    // flagged as engine processes all merge into one Docker row, summing 90 + 1 + 1 ahead of code
    // at 5. Containers follow the list's order and keep the engine's order on ties. Only the four
    // largest are kept: 600, 500, 400 and 300 MiB of the six.
    const std::vector<Case> cases = {
        {"six containers in memory order: the four largest",
         {process("VmmemWSL", 30.0F, 4 * gib), process("code", 10.0F, gib)},
         six,
         memory_pressure,
         {"Docker", "  c2", "  c4", "  c6", "  c3", "code"}},
        {"processor order for the containers too",
         {process("vmmem", 30.0F, 4 * gib)},
         {container("idle", 0.0F, 3 * gib), container("hot", 9.0F, mib),
          container("warm", 2.0F, mib)},
         cpu_pressure,
         {"Docker", "  hot", "  warm", "  idle"}},
        {"containers tied on cpu keep the engine's order, memory aside",
         {process("vmmem", 30.0F, 4 * gib)},
         {container("first", 1.0F, mib), container("second", 1.0F, gib)},
         cpu_pressure,
         {"Docker", "  first", "  second"}},
        {"no containers: the Docker row alone",
         {process("Docker Desktop", 3.0F, gib), process("code", 1.0F, mib)},
         {},
         no_cause,
         {"Docker", "code"}},
        {"two Docker groups each followed by the same containers",
         {process("VmmemWSL", 40.0F, gib), process("com.docker.build", 20.0F, mib),
          process("code", 30.0F, mib)},
         {container("web", 2.0F, mib), container("db", 1.0F, mib)},
         no_cause,
         {"Docker", "  web", "  db", "code", "Docker", "  web", "  db"}},
        {"the attribution's host list is narrower, the list's is not",
         {process("com.docker.cli", 1.0F, mib)},
         {container("web", 2.0F, mib)},
         no_cause,
         {"Docker", "  web"}},
        {"a name that only contains a prefix is not Docker",
         {process("my-vmmem", 1.0F, mib)},
         {container("web", 2.0F, mib)},
         no_cause,
         {"my-vmmem"}},
        {"engine processes of any name form one Docker row with the containers under it",
         {engine_process("sh", 90.0F, 2 * mib), process("code", 5.0F, gib),
          engine_process("dockerd", 1.0F, 80 * mib), engine_process("containerd", 1.0F, mib),
          process("sh", 2.0F, mib)},
         {container("busy", 90.0F, 2 * mib), container("idle", 0.0F, mib)},
         cpu_pressure,
         {"Docker", "  busy", "  idle", "code", "sh"}},
        {"full Unicode lower-casing: the Kelvin sign folds to k",
         {process("DOC\u212AER DESKTOP", 1.0F, mib)},
         {container("web", 2.0F, mib)},
         no_cause,
         {"Docker", "  web"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(names(build_running_list(snapshot(c.processes, c.containers), c.shown)), c.rows)
            << c.name;
    }
}

TEST(RunningList, DockerAtPlaceFourteenKeepsItsContainersAndEndsTheList) {
    std::vector<ProcessSample> processes;
    for (int i = 0; i < 13; ++i) {
        processes.push_back(process("app" + std::to_string(i), 50.0F - static_cast<float>(i), mib));
    }
    processes.push_back(process("vmmemWSL", 10.0F, mib));
    processes.push_back(process("late", 1.0F, mib));
    const auto list = build_running_list(
        snapshot(processes,
                 {container("a", 1.0F, mib), container("b", 2.0F, mib), container("c", 3.0F, mib),
                  container("d", 4.0F, mib), container("e", 5.0F, mib)}),
        no_cause);
    // Thirteen apps at cpu 50 down to 38 fill places one to thirteen, the Docker row is the
    // fourteenth group and "late" is dropped. The Docker row's four containers come after it and
    // do not count toward the cap: 13 + 1 + 4 = 18 rows.
    ASSERT_EQ(list.size(), 18U);
    EXPECT_EQ(list[13].name, "Docker");
    EXPECT_EQ(names({list.begin() + 14, list.end()}),
              (std::vector<std::string>{"  e", "  d", "  c", "  b"}));
}

TEST(RunningList, RowFields) {
    const auto list = build_running_list(
        snapshot({process("vmmem", 12.5F, 1572864), process("x", 1.0F, 3 * mib, "Build Worker"),
                  process("x", 1.0F, 0), process("X", 0.5F, 0)},
                 {container("limited", 3.25F, 512 * mib, 2 * gib), container("free", 0.0F, 0)}),
        no_cause);
    // vmmem's 1572864 bytes are 1.5 MiB, so memory_mb is 1.5, and the 2 GiB limit becomes 2048.0.
    // The three x/X processes form one group with cpu 1 + 1 + 0.5 = 2.5 and 3 MiB. The group takes
    // the description of its member that has one, here the first seen, in place of the executable
    // name.
    const std::vector<Culprit> expected = {
        {"Docker", 12.5F, 1.5, false, std::nullopt},
        {"limited", 3.25F, 512.0, true, 2048.0},
        {"free", 0.0F, 0.0, true, std::nullopt},
        {"Build Worker (3 processes)", 2.5F, 3.0, false, std::nullopt},
    };
    EXPECT_EQ(list, expected);
}

// Names come from executables and from the engine; a reordering control in one must not make it
// read as another name, nor may a control character break or restyle its line.
TEST(RunningList, NamesShowWithoutBidiOrControlCharacters) {
    const std::string override = "\xE2\x80\xAE";
    const std::string isolate = "\xE2\x81\xA6";
    const auto list = build_running_list(
        snapshot({process("vmmem", 9.0F, 0), process(override + "exe.evil\t", 5.0F, 0),
                  process("tool", 1.0F, 0, "Safe" + override + " \x1B\xC2\x85Tool")},
                 {container("web" + isolate + "\x7F" + "1", 0.0F, 0)}),
        no_cause);
    // The Docker row comes first, then the container at cpu 0.0 ahead of the processes at 5 and 1.
    // The bidi controls, tab, DEL and the other control bytes are removed from each name, while
    // the ordinary space in the description is kept.
    ASSERT_EQ(list.size(), 4U);
    EXPECT_EQ(list[1].name, "web1");
    EXPECT_EQ(list[2].name, "exe.evil");
    EXPECT_EQ(list[3].name, "Safe Tool");
}

} // namespace
} // namespace quorvane
