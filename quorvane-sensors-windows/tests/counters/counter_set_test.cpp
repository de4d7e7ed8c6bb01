#include "counters/counter_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// What a fake query did, kept outside it so that it can be read after the query is closed.
struct QueryLog {
    std::vector<std::string> added;
    int collections = 0;
    bool closed = false;
};

class FakeQuery final : public CounterQuery {
  public:
    FakeQuery(QueryLog &log, std::string refused_path, std::map<std::string, double> values)
        : log_(log), refused_path_(std::move(refused_path)), values_(std::move(values)) {}
    ~FakeQuery() override { log_.closed = true; }

    std::optional<CounterHandle> add_counter(std::string_view path) override {
        log_.added.emplace_back(path);
        if (path == refused_path_) {
            return std::nullopt;
        }
        handles_.emplace_back(path);
        return handles_.size() + 100; // handles unrelated to the field order
    }
    bool collect() override {
        ++log_.collections;
        return collect_succeeds;
    }
    std::optional<double> formatted_value(CounterHandle counter) override {
        const auto found = values_.find(handles_.at(counter - 101));
        if (found == values_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    bool collect_succeeds = true;

  private:
    QueryLog &log_;
    std::string refused_path_;
    std::map<std::string, double> values_;
    std::vector<std::string> handles_;
};

// Every counter answers its own position + 1, except those left out.
std::map<std::string, double> all_values(const std::vector<std::size_t> &left_out = {}) {
    std::map<std::string, double> values;
    for (std::size_t i = 0; i < counter_count; ++i) {
        if (std::ranges::find(left_out, i) == left_out.end()) {
            values.emplace(counter_paths[i], static_cast<double>(i + 1));
        }
    }
    return values;
}

CounterQueryOpener opener(QueryLog &log, std::string refused = {},
                          std::map<std::string, double> values = all_values()) {
    return [&log, refused, values] { return std::make_unique<FakeQuery>(log, refused, values); };
}

TEST(OpenCounters, AddsTheEightPathsInOrderAndPrimesOnce) {
    QueryLog log;
    auto set = open_counters(opener(log));
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(log.added, std::vector<std::string>(counter_paths.begin(), counter_paths.end()));
    EXPECT_EQ(log.collections, 1);
    EXPECT_EQ(set->counters.size(), counter_count);
    EXPECT_FALSE(log.closed);
}

TEST(OpenCounters, FailedAddClosesTheQueryAndNamesThePath) {
    QueryLog log;
    const std::string refused(counter_paths[4]);
    const auto set = open_counters(opener(log, refused));
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error(), (CounterError{CounterErrorKind::CounterAddFailed, refused}));
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.added.size(), 5U); // the remaining paths are not tried
    EXPECT_EQ(log.collections, 0);
}

TEST(OpenCounters, QueryThatCannotOpen) {
    const auto set = open_counters([] { return std::unique_ptr<CounterQuery>(); });
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().kind, CounterErrorKind::QueryOpenFailed);
}

TEST(SampleCounters, FieldsFollowThePathsAndUnformattableReadZero) {
    QueryLog log;
    auto set = open_counters(opener(log, {}, all_values({2, 6})));
    ASSERT_TRUE(set.has_value());
    // The field is chosen by the path, not by the position in the list.
    std::ranges::reverse(set->counters);
    const auto sample = sample_counters(*set, std::chrono::nanoseconds(0));
    ASSERT_TRUE(sample.has_value());
    CounterSample expected{1.0, 2.0, 0.0, 4.0, 5.0, 6.0, 0.0, 8.0};
    EXPECT_EQ(*sample, expected);
    EXPECT_EQ(log.collections, 2);
}

TEST(SampleCounters, FailedCollectSkipsButKeepsTheSetOpen) {
    QueryLog log;
    auto set = open_counters(opener(log));
    ASSERT_TRUE(set.has_value());
    auto &query = static_cast<FakeQuery &>(*set->query);
    query.collect_succeeds = false;
    const auto failed = sample_counters(*set, std::chrono::nanoseconds(0));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, CounterErrorKind::CollectFailed);
    EXPECT_FALSE(log.closed);
    query.collect_succeeds = true;
    EXPECT_TRUE(sample_counters(*set, std::chrono::nanoseconds(0)).has_value());
}

// This platform's own counters: on Linux the set over /proc and /sys, under Wine the stand-in
// pdh.dll beside the test executable with a desktop's values.
TEST(OpenCounters, ThisPlatform) {
    const auto total = total_memory_mb();
    ASSERT_TRUE(total.has_value());
    EXPECT_GT(*total, 0.0);

    auto set = open_counters();
    ASSERT_TRUE(set.has_value()) << "cannot add " << set.error().path;
    const auto sample = sample_counters(*set, std::chrono::milliseconds(20));
    ASSERT_TRUE(sample.has_value());
    EXPECT_GT(sample->available_mb, 0.0);
    EXPECT_LE(sample->available_mb, *total);
    EXPECT_GE(sample->processor_time_pct, 0.0);
    EXPECT_LE(sample->processor_time_pct, 100.0);
}

} // namespace
} // namespace quorvane
