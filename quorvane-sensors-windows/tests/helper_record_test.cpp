/*
 * Tests the helper record shared between processes. read_consistent_copy is driven by a scripted
 * sequence counter that decides when a copy is taken. Zones are listed from a record, with NaN
 * slots dropped and a cap of 16. Eight-byte labels are decoded and written back. The fresh record
 * has fixed layout values, a missing shared section fails to open, and the tick clock never goes
 * back.
 */
#include "shared/helper_record.hpp"
#include "shared/shared_section.hpp"
#include "stress_record.hpp"
#include "support/test_tools.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

// A counter that answers a scripted series of values; copies count the attempts that got that far.
struct ScriptedMemory {
    // The values the counter answers, one per load, in order.
    std::vector<std::uint32_t> sequence_reads;
    // How many loads have happened so far; the cases compare it with the reads they expect to be
    // used.
    std::size_t next = 0;
    int copies = 0;
    HelperRecord record = testing::stress_record(42);

    std::uint32_t load_sequence() {
        // Past the end of the script, the last value repeats; e.g. {7} answers 7 at every load.
        const std::uint32_t value = sequence_reads[std::min(next, sequence_reads.size() - 1)];
        ++next;
        return value;
    }
    void copy_record(HelperRecord &out) {
        ++copies;
        out = record;
    }
};

TEST(HelperRecordProtocol, CounterScriptsDecideWhetherACopyIsTaken) {
    struct Case {
        const char *name;
        std::vector<std::uint32_t> reads;
        bool copied;
        std::size_t reads_used;
    };
    // Traced from the expected counts: an odd value ends an attempt after one read. Otherwise the
    // counter is read again after the copy, and the copy counts only if both reads match. For {7}:
    // 8 attempts × 1 read = 8. For {7, 8, 8}: 1 + 2 = 3. For {4, 6, 6, 6}: 4 and 6 differ, then 6
    // and 6 match, giving 4. For the changing list: 8 attempts × 2 = 16 with no copy. 0xFFFFFFFE
    // is even, so reading it twice is enough.
    const std::vector<Case> cases = {
        {"odd at every read gives nothing after 8 attempts", {7}, false, 8},
        {"odd first, then even and stable", {7, 8, 8}, true, 3},
        {"changing during one attempt, stable on the next", {4, 6, 6, 6}, true, 4},
        {"a publication completes during the first copy", {10, 12, 12, 12}, true, 4},
        {"changing in every attempt",
         {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30},
         false,
         16},
        {"wrapped counter", {0xFFFFFFFEU, 0xFFFFFFFEU}, true, 2},
    };
    for (const auto &c : cases) {
        ScriptedMemory memory{c.reads};
        const HelperReading reading = read_consistent_copy(memory);
        EXPECT_EQ(reading.has_value(), c.copied) << c.name;
        EXPECT_EQ(memory.next, c.reads_used) << c.name;
    }
}

// Fills all slots with 40 + i degrees and "Core i", whatever the count, so only zone_count limits
// the listing.
HelperRecord record_with_zones(std::uint32_t count) {
    HelperRecord record = fresh_helper_record();
    record.zone_count = count;
    for (std::size_t i = 0; i < record_zone_slots; ++i) {
        record.zone_celsius[i] = 40.0F + static_cast<float>(i);
        copy_zone_label(record.zone_label[i], "Core " + std::to_string(i));
    }
    return record;
}

TEST(HelperRecordZones, ListsSlotsWithATemperatureUpToSixteen) {
    HelperRecord three = record_with_zones(3);
    // With count 3 and slot 1 set to NaN, only slots 0 and 2 are listed.
    three.zone_celsius[1] = record_nan();
    EXPECT_EQ(shared_record_entries(three),
              (std::vector<ZoneEntry>{{"Core 0", 40.0F}, {"Core 2", 42.0F}}));

    // A count of 20 is cut to the 16 slots; the last is slot 15 at 40 + 15 = 55 degrees.
    const auto twenty = shared_record_entries(record_with_zones(20));
    ASSERT_EQ(twenty.size(), 16U);
    EXPECT_EQ(twenty.back(), (ZoneEntry{"Core 15", 55.0F}));

    // Any NaN is absent, not only the writer's own pattern.
    HelperRecord other_nan = record_with_zones(1);
    // A negative NaN with a payload has other bits than the fresh record's NaN, yet it is still
    // skipped.
    other_nan.zone_celsius[0] = -std::nanf("1");
    EXPECT_TRUE(shared_record_entries(other_nan).empty());

    EXPECT_TRUE(shared_record_entries(fresh_helper_record()).empty());
}

TEST(HelperRecordZones, LabelsAreBoundedAndDecodedAsUtf8) {
    struct Case {
        const char *name;
        std::array<std::uint8_t, 8> bytes;
        std::string label;
    };
    // All 8 bytes may hold text with no NUL. Text ends at the first NUL. Each invalid byte,
    // including a lead byte cut short by a NUL, becomes U+FFFD (EF BF BD). A valid two-byte
    // sequence is kept as is.
    const std::vector<Case> cases = {
        {"seven bytes", {'P', 'a', 'c', 'k', 'a', 'g', 'e', 0}, "Package"},
        {"eight bytes, no NUL", {'C', 'C', 'D', '1', 'T', 'e', 'm', 'p'}, "CCD1Temp"},
        {"stops at the first NUL", {'A', 0, 'B', 0, 0, 0, 0, 0}, "A"},
        {"invalid bytes",
         {'C', 0xFF, 'D', 0xC3, 0, 0, 0, 0},
         "C\xEF\xBF\xBD"
         "D\xEF\xBF\xBD"},
        {"two-byte character",
         {0xC2, 0xB0, 'C', 0, 0, 0, 0, 0},
         "\xC2\xB0"
         "C"},
        {"empty", {0, 0, 0, 0, 0, 0, 0, 0}, ""},
    };
    for (const auto &c : cases) {
        HelperRecord record = fresh_helper_record();
        record.zone_count = 1;
        record.zone_celsius[0] = 50.0F;
        record.zone_label[0] = c.bytes;
        EXPECT_EQ(shared_record_entries(record), (std::vector<ZoneEntry>{{c.label, 50.0F}}))
            << c.name;
    }
}

TEST(HelperRecordZones, CopiedLabelsKeepSevenBytesAndANul) {
    std::array<std::uint8_t, 8> slot;
    slot.fill(0xAA);
    // "Core 1234567" has 12 bytes and is cut to 7 plus a NUL. The empty label then zeroes all 8
    // bytes, including the 0xAA filler.
    copy_zone_label(slot, "Core 1234567");
    EXPECT_EQ(slot, (std::array<std::uint8_t, 8>{'C', 'o', 'r', 'e', ' ', '1', '2', 0}));
    copy_zone_label(slot, "");
    EXPECT_EQ(slot, (std::array<std::uint8_t, 8>{}));
}

TEST(HelperRecordLayout, FreshRecordHoldsVersionRevisionAndNaNs) {
    const HelperRecord fresh = fresh_helper_record();
    EXPECT_EQ(fresh.layout_version, 4U);
    EXPECT_EQ(fresh.helper_revision, 5U);
    EXPECT_EQ(fresh.sequence, 0U);
    EXPECT_EQ(fresh.published_ms, 0U);
    // The package slot and every zone slot start as this exact NaN bit pattern; slot 15 checks the
    // end of the array.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fresh.package_celsius), 0x7FC00000U);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fresh.zone_celsius[15]), 0x7FC00000U);
    EXPECT_EQ(fresh.zone_count, 0U);
}

class SharedSection : public ::testing::Test {
  protected:
    // A name unique to each test, so sections from other tests or runs cannot answer.
    std::string name = testing::unique_test_name("QuorvaneTemperature-test");
};

TEST_F(SharedSection, MissingSectionDoesNotOpen) {
    // The "-absent" suffix names a section that nothing created.
    const auto view = open_shared_record(name + "-absent");
    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(view.error(), SectionError::OpenFailed);
}

TEST(TickClock, DoesNotGoBack) {
    const std::uint64_t first = tick_ms();
    const std::uint64_t second = tick_ms();
    // The clock reads above zero and a later read is never smaller.
    EXPECT_GT(first, 0U);
    EXPECT_GE(second, first);
}

} // namespace
} // namespace quorvane
