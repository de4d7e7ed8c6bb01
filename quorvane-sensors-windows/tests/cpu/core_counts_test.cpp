/*
 * Tests how cores and threads are counted: a byte builder lays out processor-core records the way
 * GetLogicalProcessorInformationEx returns them, and the record walker is checked on well-formed
 * and hostile sizes. A fake query then checks the two-call protocol, where a call with no buffer
 * asks for the length and a second call fills the buffer. The cpu-list parser and the sysfs
 * topology reader are checked on text and on fixture folders, and the last test runs the real
 * query on this machine.
 */
#include "cpu/core_counts.hpp"
#include "cpu/online_processors.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Builds RelationProcessorCore records as GetLogicalProcessorInformationEx lays them out.
struct Records {
    std::vector<std::byte> bytes;

    // Copies the value's bytes with memcpy, so the offset needs no alignment, but the caller must
    // have resized bytes to hold offset plus sizeof value.
    template <typename T> void put(std::size_t offset, T value) {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    }

    // One core record with these group masks; SIZE overrides the record's own Size field and
    // GROUP_COUNT the number of entries it claims.
    Records &core(std::vector<std::uint64_t> masks, std::optional<std::uint32_t> size = {},
                  std::optional<std::uint16_t> group_count = {}) {
        const std::size_t at = bytes.size();
        // A record is 32 header bytes plus 16 per group entry, with room for at least one entry:
        // one mask gives 48 bytes and two give 64.
        const std::size_t length = 32 + 16 * std::max<std::size_t>(masks.size(), 1);
        bytes.resize(at + length);
        put<std::uint32_t>(at, 0); // RelationProcessorCore
        put<std::uint32_t>(at + 4, size.value_or(static_cast<std::uint32_t>(length)));
        // GroupCount sits at offset 30 and defaults to the number of masks, so the hostile cases
        // can claim more entries than are present.
        put<std::uint16_t>(at + 30, group_count.value_or(static_cast<std::uint16_t>(masks.size())));
        for (std::size_t i = 0; i < masks.size(); ++i) {
            put<std::uint64_t>(at + 32 + 16 * i, masks[i]);
            // Each 16-byte entry holds the 8-byte mask and then the group number at offset 8.
            put<std::uint16_t>(at + 32 + 16 * i + 8, static_cast<std::uint16_t>(i));
        }
        return *this;
    }

    // Cuts the buffer short to copy a truncated answer; for example 48 + 7 keeps one whole record
    // and 7 trailing bytes.
    Records &truncate(std::size_t length) {
        bytes.resize(length);
        return *this;
    }
};

struct WalkCase {
    std::string name;
    Records records;
    std::optional<CoreCounts> expected;
};

// Each record counts one core, and threads are the set bits across its masks: 0x3 and 0xC give 2
// cores and 4 threads. A record with Size 0 is not counted and stops the walk, so the third record
// in that case is never reached.
TEST(CoreCounts, RecordWalk) {
    const std::vector<WalkCase> cases = {
        {"two cores of two threads", Records{}.core({0x3}).core({0xC}), CoreCounts{2, 4}},
        {"one core spanning two groups", Records{}.core({0x1, 0x1}), CoreCounts{1, 2}},
        {"full 64-bit mask", Records{}.core({~std::uint64_t{0}}), CoreCounts{1, 64}},
        {"a zero Size ends the walk", Records{}.core({0x3}).core({0x3}, 0).core({0x3}),
         CoreCounts{1, 2}},
        {"fewer than 8 trailing bytes are not a record", Records{}.core({0x1}).truncate(48 + 7),
         CoreCounts{1, 1}},
        {"group entries past the end are not read", Records{}.core({0x3}, {}, 4000),
         CoreCounts{1, 2}},
        {"record header alone counts a core without threads",
         Records{}.core({0x1}).core({0x1}, 8).truncate(48 + 8), CoreCounts{2, 1}},
        {"masks without bits give nothing", Records{}.core({0}), std::nullopt},
        {"empty answer gives nothing", Records{}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(count_processor_records(c.records.bytes), c.expected) << c.name;
    }
}

// The Size-1 case only needs an answer of some kind. With the huge Size the walk leaves the buffer
// at once, and the expected {1, 1} shows the second record is never read.
TEST(CoreCounts, RecordWalkSurvivesHostileSizes) {
    // A Size of 1 steps through the buffer byte by byte; a huge Size leaves it at once.
    Records small = Records{}.core({0x1}, 1);
    EXPECT_TRUE(count_processor_records(small.bytes).has_value());
    Records huge = Records{}.core({0x1}, 0xFFFFFFFF).core({0x1});
    EXPECT_EQ(count_processor_records(huge.bytes), (CoreCounts{1, 1}));
}

// A processor-information query that answers with prepared bytes.
struct FakeQuery {
    std::vector<std::byte> answer;
    // Length given back by the probe call, the one made without a buffer.
    std::uint32_t reported_length = 0;
    bool second_call_fails = false;
    // When set, replaces answer's size as the length the filling call reports.
    std::optional<std::uint32_t> returned_length;
    // Buffer length offered on each filling call, so tests can check how the buffer was sized.
    std::vector<std::uint32_t> offered_lengths;

    ProcessorInformationQuery query() {
        return [this](std::byte *buffer, std::uint32_t &length) {
            // The probe call only reports the needed length and fails, which makes the caller
            // allocate a buffer and call again.
            if (buffer == nullptr) {
                length = reported_length;
                return false;
            }
            offered_lengths.push_back(length);
            // Records hold 64-bit masks, so the buffer handed over must be 8-byte aligned.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 8, 0U);
            if (second_call_fails) {
                return false;
            }
            std::memcpy(buffer, answer.data(), std::min<std::size_t>(answer.size(), length));
            length = returned_length.value_or(static_cast<std::uint32_t>(answer.size()));
            return true;
        };
    }
};

FakeQuery fake(std::vector<std::byte> answer, std::uint32_t reported_length) {
    FakeQuery query;
    query.answer = std::move(answer);
    query.reported_length = reported_length;
    return query;
}

TEST(CoreCounts, QueryProtocol) {
    FakeQuery two_cores = fake(Records{}.core({0x3}).core({0x3}).bytes, 96);
    EXPECT_EQ(core_counts(two_cores.query()), (CoreCounts{2, 4}));

    FakeQuery no_length = fake(two_cores.answer, 0);
    // A reported length of 0 gives nothing, and the check below shows no filling call is made.
    EXPECT_EQ(core_counts(no_length.query()), std::nullopt);
    EXPECT_TRUE(no_length.offered_lengths.empty());

    FakeQuery failing = fake(two_cores.answer, 96);
    failing.second_call_fails = true;
    EXPECT_EQ(core_counts(failing.query()), std::nullopt);

    FakeQuery short_answer = fake(two_cores.answer, 96);
    // A returned length of 7 is shorter than the 8 bytes of a record header, so no record can be
    // read.
    short_answer.returned_length = 7;
    EXPECT_EQ(core_counts(short_answer.query()), std::nullopt);

    // The buffer is the needed length rounded up to 8 bytes and zero-filled: the query writes
    // only the first group entry of a record claiming two, and the second reads as empty.
    Records one = Records{}.core({0x7, 0xFF});
    // Only 40 of the record's 64 bytes are given, enough for the header and the first entry's mask
    // 0x7. The reported 50 is rounded up to 56, and the zero-filled second mask at bytes 48 to 55
    // adds no threads, giving 3.
    FakeQuery odd = fake({one.bytes.begin(), one.bytes.begin() + 40}, 50);
    odd.returned_length = 56;
    EXPECT_EQ(core_counts(odd.query()), (CoreCounts{1, 3}));
    EXPECT_EQ(odd.offered_lengths, std::vector<std::uint32_t>{56});
}

TEST(OnlineProcessors, CpuLists) {
    using List = std::vector<std::uint32_t>;
    // Ranges are inclusive and an empty line is an empty list. Reversed or open ranges, empty
    // items, non-digits, negatives and a range ending at 4294967295 are all rejected.
    const std::vector<std::pair<std::string, std::optional<List>>> cases = {
        {"0-7\n", List{0, 1, 2, 3, 4, 5, 6, 7}},
        {"0,2-3,5\n", List{0, 2, 3, 5}},
        {"4", List{4}},
        {"\n", List{}},
        {"3-1", std::nullopt},
        {"0-", std::nullopt},
        {"a", std::nullopt},
        {"0,,1", std::nullopt},
        {"-1", std::nullopt},
        {"0-4294967295", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(parse_cpu_list(text), expected) << text;
    }
}

TEST(CoreCounts, SysfsTopology) {
    EXPECT_EQ(sysfs_core_counts("fixtures/sys/two_packages_smt"), (CoreCounts{2, 4}));
    // cpu1 is offline: its topology is gone and it is not counted.
    EXPECT_EQ(sysfs_core_counts("fixtures/sys/one_offline"), (CoreCounts{2, 3}));
    EXPECT_EQ(sysfs_core_counts("fixtures/sys/missing"), std::nullopt);
}

// The real query on this machine (under Wine in the Windows build).
TEST(CoreCounts, ThisMachineAnswers) {
    // Only bounds are checked, since the true counts depend on the host.
    const auto counts = core_counts();
    ASSERT_TRUE(counts.has_value());
    EXPECT_GE(counts->cores, 1U);
    EXPECT_GE(counts->threads, counts->cores);
}

} // namespace
} // namespace quorvane
