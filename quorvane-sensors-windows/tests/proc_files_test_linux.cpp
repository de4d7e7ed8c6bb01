#include "processes/proc_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvane {
namespace {

TEST(ProcFiles, StatFieldsAreCountedAfterTheLastParenthesis) {
    struct Case {
        const char *name;
        std::string stat;
        std::optional<ProcStat> parsed;
    };
    const std::string tail = " 0 0 20 0 1 0 5 8192 77 18446744073709551615";
    const std::vector<Case> cases = {
        {"plain", "1 (bash) S 0 1 1 0 -1 0 0 0 0 0 3 4" + tail, ProcStat{7 * 100'000, 77}},
        {"blanks and parentheses in the name", "9 (a) b (c d) R 1 1 1 0 -1 0 0 0 0 0 10 20" + tail,
         ProcStat{30 * 100'000, 77}},
        {"no closing parenthesis", "9 (bash S 0 1 1 0 -1 0 0 0 0 0 3 4" + tail, std::nullopt},
        {"cut before rss", "9 (bash) S 0 1 1 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 5 8192", std::nullopt},
        {"not a number", "9 (bash) S 0 1 1 0 -1 0 0 0 0 0 x 4" + tail, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_proc_stat(c.stat, 100), c.parsed) << c.name;
}

TEST(ProcFiles, FixtureTreeListsOnlyReadableProcesses) {
    const std::filesystem::path root = "fixtures/proc/mixed";
    auto ids = enumerate_processes_in(root);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{17, 99, 4242}));

    const ProcUnits units{100, 4096};
    const auto odd = read_process_in(root, 4242, units);
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->name, "odd (tool)");
    EXPECT_EQ(odd->path, "/opt/My Tools/odd (tool).exe");
    EXPECT_EQ(odd->cpu_time, 300U * 100'000U);
    EXPECT_EQ(odd->working_set, 300U * 4096U);
    EXPECT_EQ(odd->pid, 4242U);

    EXPECT_FALSE(read_process_in(root, 17, units).has_value()) << "no image: a kernel thread";
    EXPECT_FALSE(read_process_in(root, 99, units).has_value()) << "unreadable stat";
    EXPECT_FALSE(read_process_in(root, 5, units).has_value()) << "gone";
    EXPECT_TRUE(enumerate_processes_in("fixtures/proc/absent").empty());
}

} // namespace
} // namespace quorvane
