// The writer's side of the shared record, read back through the application's reader: in memory
// and through the named section as the platform makes it.

#include "record/record_writer.hpp"
#include "shared/helper_record.hpp"
#include "shared/shared_section.hpp"
#include "stress_record.hpp"
#include "support/test_environment.hpp"
#include "support/test_tools.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

// The writer keeps publishing while readers copy: every copy they accept must be one whole
// publication, and the writer's last publication must read back.
TEST(HelperRecordProtocol, ReadersUnderAPublishingWriterOnlyAcceptWholeRecords) {
    HelperRecord shared{};
    // The record is initialised once, before any thread starts, so the readers' first copies
    // already see an initialised record.
    RecordPublisher(&shared).initialise();
    constexpr std::uint64_t publications = 200'000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        RecordPublisher memory(&shared);
        // Publication k carries stress_record(k), so the final copy checked below must report
        // published_ms equal to the publication count.
        for (std::uint64_t k = 1; k <= publications; ++k)
            memory.publish(testing::stress_record(k));
        done = true;
    });
    std::atomic<int> torn{0};
    std::atomic<long> accepted{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            RecordMemory memory(&shared);
            while (!done) {
                // read_consistent_copy gives nothing when it could not get a consistent copy. Such
                // attempts are skipped and count neither as accepted nor as torn.
                const HelperReading reading = read_consistent_copy(memory);
                if (!reading)
                    continue;
                ++accepted;
                // An accepted copy that does not match a single stress_record publication counts
                // as torn, and the test demands zero torn copies.
                if (!testing::is_whole_publication(*reading))
                    ++torn;
            }
        });
    }
    writer.join();
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(torn, 0);
    // At least one copy must be accepted while the writer runs, otherwise the torn count proves
    // nothing.
    EXPECT_GT(accepted, 0);
    RecordMemory memory(&shared);
    const HelperReading last = read_consistent_copy(memory);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->published_ms, publications);
    // The sequence counter advances by two for each publication: 200000 publications leave it at
    // 400000.
    EXPECT_EQ(last->sequence, 2 * publications);
}

TEST(HelperRecordProtocol, PublishingLeavesTheReservedWordAlone) {
    HelperRecord shared{};
    // The reserved field is set before initialise, so this checks that neither initialise nor
    // publish writes it.
    shared.reserved = 0xDEADBEEF;
    RecordPublisher memory(&shared);
    memory.initialise();
    memory.publish(testing::stress_record(3));
    EXPECT_EQ(shared.reserved, 0xDEADBEEFU);
}

class SharedSection : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test of this fixture is skipped, with the reason given, when
        // published_record_absence reports one.
        if (const auto absence = testing::published_record_absence()) {
            GTEST_SKIP() << *absence;
        }
    }
    std::string name = testing::unique_test_name("QuorvaneTemperature-test");
};

TEST_F(SharedSection, FreshSectionReadsAsAConsistentEmptyRecord) {
    auto writer = create_shared_section(name);
    ASSERT_TRUE(writer.has_value());
    auto view = open_shared_record(name);
    ASSERT_TRUE(view.has_value());
    // A freshly created section already reads as layout 4 with published_ms 0 and no entries,
    // before anything is published.
    EXPECT_EQ(read_layout_word(*view), 4U);
    const HelperReading reading = read_shared_record(*view);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->layout_version, 4U);
    EXPECT_EQ(reading->published_ms, 0U);
    EXPECT_TRUE(shared_record_entries(*reading).empty());
    close_shared_record(std::move(*view));
}

TEST_F(SharedSection, CounterReadsTwiceThePublications) {
    auto writer = create_shared_section(name);
    ASSERT_TRUE(writer.has_value());
    auto view = open_shared_record(name);
    ASSERT_TRUE(view.has_value());
    for (std::uint64_t k = 1; k <= 5; ++k)
        publish_record(*writer, testing::stress_record(k));
    const HelperReading reading = read_shared_record(*view);
    ASSERT_TRUE(reading.has_value());
    // Five publications leave the counter at 10, two steps for each.
    EXPECT_EQ(reading->sequence, 10U);
    EXPECT_EQ(reading->published_ms, 5U);
    EXPECT_TRUE(testing::is_whole_publication(*reading));

    // A reused section starts its counter again.
    auto again = create_shared_section(name);
    ASSERT_TRUE(again.has_value());
    // Creating the section again under the same name, while the old view stays open, resets what
    // that view reads back to a zero counter.
    EXPECT_EQ(read_shared_record(*view)->sequence, 0U);
}

TEST_F(SharedSection, AHeldViewOutlivesTheWriter) {
    auto writer = create_shared_section(name);
    ASSERT_TRUE(writer.has_value());
    auto view = open_shared_record(name);
    ASSERT_TRUE(view.has_value());
    publish_record(*writer, testing::stress_record(77));
    // Assigning an error destroys the held writer. The view opened earlier must still read the
    // last publication, published_ms 77.
    writer = std::unexpected(SectionError::CreateFailed); // drops the writer
    const HelperReading reading = read_shared_record(*view);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->published_ms, 77U);
}

// The reader in another process, through the named section as the platform makes it.
TEST_F(SharedSection, AnotherProcessReadsWholeRecordsWhileThisOnePublishes) {
    auto writer = create_shared_section(name);
    ASSERT_TRUE(writer.has_value());
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        for (std::uint64_t k = 1; !stop; ++k)
            publish_record(*writer, testing::stress_record(k));
    });
    // The peer runs as a separate process and reads through the section's name. Its exit codes are
    // spelled out in the failure message below.
    const int code = testing::run_test_tool("quorvane_record_peer", {name, "200000"});
    // stop is set only after the peer exits, so the publisher keeps publishing for the peer's
    // whole run.
    stop = true;
    publisher.join();
    EXPECT_EQ(code, 0) << "2: no section, 3: torn copy, 4: nothing accepted";
}

} // namespace
} // namespace quorvane
