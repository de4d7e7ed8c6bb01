/*
 * Drives helper_record_step, which turns the helper's shared record into a HelperOutcome on each
 * tick, through scripted sections and through real ones. open_helper_record makes the first
 * HelperRecordState from a HelperSources. Each step then reads the held RecordView, reopens it
 * when the reconnect flag is set or the view reports being replaced, and asks whether the helper
 * service runs only in the cases the table marks. It also clears values outside physical bounds.
 * The fake section logs each view open and close, so the tests can check that a new view opens
 * before the old one closes and that failed opens are retried later.
 */
#include "loop/helper_record_step.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record/record_writer.hpp"

namespace quorvane {
namespace {

// Fixed clock for the fake sources, in milliseconds, large enough that a record 20000 ms old still
// has a positive publish time.
constexpr std::uint64_t now = 100'000;

// A record whose section a test scripts: the direct word and the copy, with every open and close
// of a view written to one log.
struct FakeSection {
    // Opens and closes in the order they happen, as "open N", "open N failed" or "close N".
    std::vector<std::string> log;
    // When false, each open attempt fails and returns no view.
    bool opens = true;
    // Counts open attempts, failures included, so each attempt gets the next number in the log.
    int opened = 0;
    std::uint32_t direct_word = 4;
    HelperReading copy;
    bool replaced = false;
    // Counts calls to helper_running, to show which outcomes ask about the service.
    int service_queries = 0;
    bool running = false;
};

class FakeView final : public RecordView {
  public:
    FakeView(FakeSection &section, int number) : section_(section), number_(number) {}
    // Logging on destruction is what lets the tests see when the step releases an old view.
    ~FakeView() override { section_.log.push_back("close " + std::to_string(number_)); }
    // Every view reads the section's current fields, so a test can change them between steps and
    // the held view sees the change.
    std::optional<std::uint32_t> direct_word() const override { return section_.direct_word; }
    HelperReading consistent_copy() const override { return section_.copy; }
    bool replaced() const override { return section_.replaced; }

  private:
    FakeSection &section_;
    int number_;
};

HelperSources fake_sources(FakeSection &section) {
    return HelperSources{
        .open = [&section]() -> std::unique_ptr<RecordView> {
            // The number is taken before the failure check, so a failed open still uses one up.
            const int number = ++section.opened;
            section.log.push_back("open " + std::to_string(number) +
                                  (section.opens ? "" : " failed"));
            if (!section.opens) {
                return nullptr;
            }
            return std::make_unique<FakeView>(section, number);
        },
        .helper_running =
            [&section] {
                ++section.service_queries;
                return section.running;
            },
        .now_ms = [] { return now; },
    };
}

// A record of helper revision 5 by default, with a package temperature of 61, published at the
// given time.
HelperRecord record(std::uint64_t published_ms, std::uint32_t revision = 5) {
    HelperRecord r = fresh_helper_record();
    r.helper_revision = revision;
    r.published_ms = published_ms;
    r.package_celsius = 61.0F;
    return r;
}

// 136 = 60 + 30 + 46: the text's three pieces are checked one by one, the 30 spaces in the middle
// included.
TEST(HelperPromptText, Is136BytesWithARunOf30Blanks) {
    ASSERT_EQ(helper_prompt_text.size(), 136U);
    EXPECT_EQ(helper_prompt_text.substr(0, 60),
              "Temperature needs a small background helper, which runs with");
    EXPECT_EQ(helper_prompt_text.substr(60, 30), std::string(30, ' '));
    EXPECT_EQ(helper_prompt_text.substr(90), "system access so Quorvane itself never has to.");
}

// Columns: whether the section opens, the direct word, the copy and whether the service runs, then
// the expected availability, offerability and reason, and whether the service is asked.
TEST(HelperRecordStep, OutcomeRows) {
    struct Case {
        const char *name;
        bool opens;
        std::uint32_t direct_word;
        HelperReading copy;
        bool running;
        bool available;
        bool offerable;
        std::string_view reason;
        bool asks_service;
    };
    // Across the rows, revision 4 still gives a reading but offers the update, and a direct word
    // of 3 blocks the reading whatever the copy holds. A stale, missing or unopened record asks
    // the service: a running one gives the not-published text, a stopped one the prompt.
    const Case cases[] = {
        {"current helper", true, 4, record(now - 500, 5), true, true, false, "", false},
        {"helper revision 4", true, 4, record(now - 500, 4), false, true, true, helper_update_text,
         false},
        {"first word 3", true, 3, record(now - 500, 5), true, false, true, helper_out_of_date_text,
         false},
        {"first word 3, no copy", true, 3, std::nullopt, true, false, true, helper_out_of_date_text,
         false},
        {"stale record, service runs", true, 4, record(now - 20'000), true, false, false,
         helper_not_published_text, true},
        {"no copy, service runs", true, 4, std::nullopt, true, false, false,
         helper_not_published_text, true},
        {"no section, service runs", false, 4, std::nullopt, true, false, false,
         helper_not_published_text, true},
        {"no section, no service", false, 4, std::nullopt, false, false, true, helper_prompt_text,
         true},
        {"stale record, no service", true, 4, record(now - 20'000), false, false, true,
         helper_prompt_text, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSection section;
        section.opens = c.opens;
        section.direct_word = c.direct_word;
        section.copy = c.copy;
        if (section.copy) {
            // The helper writes the same layout version into the word and the record.
            section.copy->layout_version = c.direct_word;
        }
        section.running = c.running;
        const HelperSources sources = fake_sources(section);
        HelperRecordState state = open_helper_record(sources);
        std::atomic<bool> reconnect{false};

        const HelperOutcome outcome = helper_record_step(state, reconnect, sources);
        EXPECT_EQ(outcome.temp_available, c.available);
        EXPECT_EQ(outcome.temp_offerable, c.offerable);
        EXPECT_EQ(outcome.temp_reason, c.reason);
        // A reading comes back exactly when temperature is available.
        EXPECT_EQ(outcome.reading.has_value(), c.available);
        // The service is queried once in each of the last five rows and never in the first four.
        EXPECT_EQ(section.service_queries, c.asks_service ? 1 : 0);
    }
}

TEST(HelperRecordStep, FreshnessByAgeAndLayout) {
    struct Case {
        const char *name;
        std::uint64_t published_ms;
        std::uint32_t layout;
        bool fresh;
    };
    // A record may be up to 15000 ms old or 5000 ms ahead of the clock, both ends inclusive.
    // UINT64_MAX is stale, so a far-future time cannot pass as fresh, and layouts 3 and 5 are
    // stale even at age 0.
    const Case cases[] = {
        {"age 0", now, 4, true},
        {"age 15000", now - 15'000, 4, true},
        {"age 15001", now - 15'001, 4, false},
        {"published 5 s ahead", now + 5'000, 4, true},
        {"published 5001 ms ahead", now + 5'001, 4, false},
        {"published a minute ahead", now + 60'000, 4, false},
        {"published at the end of time", UINT64_MAX, 4, false},
        {"layout 3 in the copy", now, 3, false},
        {"layout 5 in the copy", now, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HelperRecord r = record(c.published_ms);
        r.layout_version = c.layout;
        // record_is_fresh is checked on its own, then the full step must agree with it case for
        // case.
        EXPECT_EQ(record_is_fresh(r, now), c.fresh);

        FakeSection section;
        section.copy = r;
        const HelperSources sources = fake_sources(section);
        HelperRecordState state = open_helper_record(sources);
        std::atomic<bool> reconnect{false};
        EXPECT_EQ(helper_record_step(state, reconnect, sources).reading.has_value(), c.fresh);
    }
}

// Values no processor can show are dropped from the reading, each on its own; the rest stays.
TEST(HelperRecordStep, ValuesOutsidePhysicalBoundsAreAbsent) {
    struct Case {
        const char *name;
        float value;
        bool kept_as_temperature;
        bool kept_as_power;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Temperatures are kept from -50 to 150 and power from 0 to 1000, both ends inclusive. So -50
    // is kept as a temperature but not as a power, and 1000 the reverse.
    const Case cases[] = {
        {"a warm core", 65.0F, true, true},
        {"the lowest temperature", -50.0F, true, false},
        {"below it", -50.5F, false, false},
        {"the highest temperature", 150.0F, true, true},
        {"above it", 150.5F, false, true},
        {"no power", 0.0F, true, true},
        {"the highest power", 1000.0F, false, true},
        {"above it", 1000.5F, false, false},
        {"a huge negative", -1e38F, false, false},
        {"a huge positive", 1e38F, false, false},
        {"infinity", inf, false, false},
        {"minus infinity", -inf, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same value goes into every temperature field, the power field and the first zone, so
        // one row tests all bounds at once; the second zone stays a plain 40.
        HelperRecord forged = record(now);
        forged.package_celsius = c.value;
        forged.tjmax_celsius = c.value;
        forged.package_watts = c.value;
        forged.zone_count = 2;
        forged.zone_celsius[0] = c.value;
        forged.zone_celsius[1] = 40.0F;
        copy_zone_label(forged.zone_label[0], "Core 0");
        copy_zone_label(forged.zone_label[1], "Core 1");

        FakeSection section;
        section.copy = forged;
        const HelperSources sources = fake_sources(section);
        HelperRecordState state = open_helper_record(sources);
        std::atomic<bool> reconnect{false};
        const HelperOutcome outcome = helper_record_step(state, reconnect, sources);
        ASSERT_TRUE(outcome.reading.has_value());
        const HelperRecord &seen = *outcome.reading;
        // A dropped value reads as NaN in the returned record.
        EXPECT_EQ(!std::isnan(seen.package_celsius), c.kept_as_temperature);
        EXPECT_EQ(!std::isnan(seen.tjmax_celsius), c.kept_as_temperature);
        EXPECT_EQ(!std::isnan(seen.package_watts), c.kept_as_power);
        std::vector<ZoneEntry> zones;
        // An out-of-range zone is left out of the entries altogether, while Core 1 remains in
        // every row.
        if (c.kept_as_temperature) {
            zones.push_back({"Core 0", c.value});
        }
        zones.push_back({"Core 1", 40.0F});
        EXPECT_EQ(shared_record_entries(seen), zones);
    }
}

TEST(HelperRecordStep, AHeldViewIsKeptUntilAReconnectOpensTheNewOneFirst) {
    FakeSection section;
    section.copy = record(now);
    const HelperSources sources = fake_sources(section);
    HelperRecordState state = open_helper_record(sources);
    std::atomic<bool> reconnect{false};

    // Two steps on a working view reuse it, so only the first open is logged.
    helper_record_step(state, reconnect, sources);
    helper_record_step(state, reconnect, sources);
    EXPECT_EQ(section.log, (std::vector<std::string>{"open 1"}));

    reconnect = true;
    helper_record_step(state, reconnect, sources);
    EXPECT_FALSE(reconnect.load());
    // "open 2" comes before "close 1": the new view is opened while the old one is still held, and
    // the request flag is cleared.
    EXPECT_EQ(section.log, (std::vector<std::string>{"open 1", "open 2", "close 1"}));

    // A request is acted on once.
    helper_record_step(state, reconnect, sources);
    EXPECT_EQ(section.log.size(), 3U);
}

TEST(HelperRecordStep, AReplacedSectionIsReopenedWithoutARequest) {
    FakeSection section;
    section.copy = record(now);
    const HelperSources sources = fake_sources(section);
    HelperRecordState state = open_helper_record(sources);
    std::atomic<bool> reconnect{false};

    // There is no reconnect request here: the held view reporting replacement is enough to trigger
    // the reopen, in the same new-before-old order.
    section.replaced = true;
    helper_record_step(state, reconnect, sources);
    EXPECT_EQ(section.log, (std::vector<std::string>{"open 1", "open 2", "close 1"}));
    section.replaced = false;
    helper_record_step(state, reconnect, sources);
    // Once the view no longer reports replacement, no further open happens.
    EXPECT_EQ(section.log.size(), 3U);
}

TEST(HelperRecordStep, AFailedReopenStillClosesTheOldViewAndLaterTicksRetry) {
    FakeSection section;
    section.copy = record(now);
    const HelperSources sources = fake_sources(section);
    HelperRecordState state = open_helper_record(sources);
    std::atomic<bool> reconnect{true};

    // The reconnect request meets a failing open, yet the old view is still closed, which leaves
    // the state without a view.
    section.opens = false;
    const HelperOutcome outcome = helper_record_step(state, reconnect, sources);
    EXPECT_EQ(section.log, (std::vector<std::string>{"open 1", "open 2 failed", "close 1"}));
    EXPECT_FALSE(outcome.temp_available);
    // With no view and the fake service stopped, the outcome is the prompt.
    EXPECT_EQ(outcome.temp_reason, helper_prompt_text);

    // Each tick without a view tries to open again: open 3 fails, then open 4 succeeds and the
    // step gives a reading.
    helper_record_step(state, reconnect, sources);
    section.opens = true;
    EXPECT_TRUE(helper_record_step(state, reconnect, sources).temp_available);
    EXPECT_EQ(section.log, (std::vector<std::string>{"open 1", "open 2 failed", "close 1",
                                                     "open 3 failed", "open 4"}));
}

// The system binding over a real section: the helper's record as a writer publishes it.
TEST(HelperRecordStep, ReadsARealSectionAndJudgesItsAgeByTheTickClock) {
    // The tick count in the name keeps the sections of separate runs apart.
    const std::string name = "QuorvaneStepTest" + std::to_string(tick_ms());
    bool running = false;
    const HelperSources sources = system_helper_sources([&running] { return running; }, name);
    HelperRecordState state = open_helper_record(sources);
    // The section does not exist yet, so the first open gives no view and the step below has to
    // open it.
    EXPECT_EQ(state.view, nullptr);

    auto writer = create_shared_section(name);
    ASSERT_TRUE(writer.has_value());
    HelperRecord published = fresh_helper_record();
    published.published_ms = tick_ms();
    published.package_celsius = 55.5F;
    publish_record(*writer, published);

    std::atomic<bool> reconnect{false};
    const HelperOutcome outcome = helper_record_step(state, reconnect, sources);
    ASSERT_TRUE(outcome.reading.has_value());
    EXPECT_EQ(outcome.reading->package_celsius, 55.5F);
    EXPECT_TRUE(outcome.temp_available);
    EXPECT_EQ(outcome.temp_reason, "");

    // An old publication is judged stale through the same view.
    if (tick_ms() <= 60'000) {
        GTEST_SKIP() << "the tick clock is too young for a stale record";
    }
    // A publish time 60000 ms back needs a tick count above that, which the skip above ensures;
    // the running service then selects the not-published text.
    published.published_ms = tick_ms() - 60'000;
    publish_record(*writer, published);
    running = true;
    const HelperOutcome stale = helper_record_step(state, reconnect, sources);
    EXPECT_FALSE(stale.reading.has_value());
    EXPECT_EQ(stale.temp_reason, helper_not_published_text);
}

// A helper that restarts withdraws its section and makes a new one under the same name: the next
// tick reads the new one. Windows reuses a section that a view holds open.
TEST(HelperRecordStep, FollowsARestartedHelpersNewSection) {
    const std::string name = "QuorvaneRestartTest" + std::to_string(tick_ms());
    const HelperSources sources = system_helper_sources([] { return true; }, name);
    std::atomic<bool> reconnect{false};
    HelperRecord published = fresh_helper_record();

    std::optional<SharedRecordWriter> first;
    {
        auto made = create_shared_section(name);
        ASSERT_TRUE(made.has_value());
        first.emplace(std::move(*made));
    }
    published.published_ms = tick_ms();
    published.package_celsius = 40.0F;
    publish_record(*first, published);
    HelperRecordState state = open_helper_record(sources);
    ASSERT_NE(state.view, nullptr);
    // The view reads the first section and does not yet report replacement.
    EXPECT_FALSE(state.view->replaced());

    first.reset(); // the helper stops and withdraws its section
    auto second = create_shared_section(name);
    ASSERT_TRUE(second.has_value());
    published.published_ms = tick_ms();
    published.package_celsius = 70.0F;
    publish_record(*second, published);

    // reconnect stays false, so the step has to notice the new section by itself.
    const HelperOutcome outcome = helper_record_step(state, reconnect, sources);
    ASSERT_TRUE(outcome.reading.has_value());
    EXPECT_EQ(outcome.reading->package_celsius, 70.0F);
}

} // namespace
} // namespace quorvane
