// The PDH backend against the stand-in pdh.dll built beside this executable: what it asks of PDH,
// in which order and with which flags, and what it makes of the answers.

#include "counters/counter_set.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pdh_paths.hpp"
#include "support/joined_lines.hpp"
#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

using testing::joined;
using testing::pdh_paths;

// Indices follow pdh_paths' field order: 0 is processor performance, 2 processor time, 4 pages
// input and 5 available memory.
const std::string perf_path(pdh_paths[0]);
const std::string time_path(pdh_paths[2]);
const std::string pages_path(pdh_paths[4]);
const std::string available_path(pdh_paths[5]);

// PDH's totals follow the disks themselves: the backend lists none.
constexpr std::chrono::milliseconds unused_listing_period{};

// The backend's flags: a double, and percentages above 100 kept.
const std::string backend_flags = "0x00008200";

// The first call gives the size including the terminating null; the second returns the length
// without it, so the resize drops the null.
std::optional<std::wstring> environment(const wchar_t *name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// A script and a call log of the stand-in's own, for the length of one test.
class StandInPdh : public ::testing::Test {
  protected:
    // The previous values are read before the variables are pointed at this test's folder, so the
    // destructor can put them back or, for a variable that was unset, delete it by passing null.
    StandInPdh()
        : previous_script_(environment(script_variable)), previous_log_(environment(log_variable)) {
        SetEnvironmentVariableW(script_variable, (folder_.path() / "script.txt").c_str());
        SetEnvironmentVariableW(log_variable, (folder_.path() / "calls.log").c_str());
    }
    ~StandInPdh() override {
        SetEnvironmentVariableW(script_variable,
                                previous_script_ ? previous_script_->c_str() : nullptr);
        SetEnvironmentVariableW(log_variable, previous_log_ ? previous_log_->c_str() : nullptr);
    }

    void script(const std::string &text) const {
        std::ofstream(folder_.path() / "script.txt", std::ios::binary) << text;
    }

    // The calls since the last look, each with its arguments and status.
    std::vector<std::string> calls() {
        // The log is closed before it is removed, and removing it makes the next call return only
        // lines appended since; a missing log gives an empty list.
        std::ifstream in(folder_.path() / "calls.log", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        in.close();
        std::filesystem::remove(folder_.path() / "calls.log");
        return lines;
    }

  private:
    static constexpr const wchar_t *script_variable = L"QUORVANE_PDH_SCRIPT";
    static constexpr const wchar_t *log_variable = L"QUORVANE_PDH_LOG";
    testing::ScratchFolder folder_{"pdh"};
    std::optional<std::wstring> previous_script_;
    std::optional<std::wstring> previous_log_;
};

std::string ok(const std::string &call) { return call + " -> 0x00000000"; }

// The successful adds of the first count paths, in field order, as the backend makes them.
std::vector<std::string> adds(std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines.push_back(ok("PdhAddEnglishCounterW " + std::string(pdh_paths[i])));
    }
    return lines;
}

// One read per counter in field order with the backend's flags; statuses is indexed for every
// counter, so it needs counter_count entries.
std::vector<std::string> reads(const std::vector<std::string> &statuses) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < counter_count; ++i) {
        lines.push_back("PdhGetFormattedCounterValue " + std::string(pdh_paths[i]) + " " +
                        backend_flags + " -> " + statuses[i]);
    }
    return lines;
}

// Every counter's value in one collection, the first perf_value and the others i + 1.
std::string full_collection(double perf_value) {
    // For example full_collection(135.5) sets path 0 to 135.5, path 1 to 2, path 2 to 3 and so on
    // to path 7 at 8, which is why full samples read {135.5, 2.0, ..., 8.0}.
    std::ostringstream text;
    text << "collection\nvalue " << perf_path << " " << perf_value << "\n";
    for (std::size_t i = 1; i < counter_count; ++i) {
        text << "value " << pdh_paths[i] << " " << i + 1 << "\n";
    }
    return text.str();
}

TEST_F(StandInPdh, IsThePdhThisProcessLoaded) {
    // If pdh.dll came from elsewhere, every other test here would run against that library rather
    // than the one beside this executable.
    const HMODULE loaded = GetModuleHandleW(L"pdh.dll");
    ASSERT_NE(loaded, nullptr);
    wchar_t library[MAX_PATH] = {};
    wchar_t program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(loaded, library, MAX_PATH), 0U);
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0U);
    EXPECT_EQ(std::filesystem::path(library).parent_path(),
              std::filesystem::path(program).parent_path());
}

TEST_F(StandInPdh, OpenSampleAndCloseCallPdhInOrder) {
    // The priming collection has no rate yet; the second reads every counter.
    script("collection\nvalue " + available_path + " 3000\n" + full_collection(135.5));
    {
        // Opening spends the first collection, which only sets available memory to 3000, on its
        // priming collect; the sample then uses the second, which replaces that with 6.
        auto counters = open_counters(unused_listing_period);
        ASSERT_TRUE(counters.has_value());
        EXPECT_EQ(
            calls(),
            joined({{ok("PdhOpenQueryW")}, adds(counter_count), {ok("PdhCollectQueryData")}}));

        const auto sample = (*counters)->sample();
        ASSERT_TRUE(sample.has_value());
        // Above 100 % of the nominal clock is the turbo the current clock is computed from.
        EXPECT_EQ(*sample, (CounterSample{135.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}));
        const std::string valid = "0x00000000";
        EXPECT_EQ(calls(), joined({{ok("PdhCollectQueryData")},
                                   reads(std::vector<std::string>(counter_count, valid))}));
    }
    // The counters went out of scope at the closing brace, which closed the query.
    EXPECT_EQ(calls(), std::vector<std::string>{ok("PdhCloseQuery")});
}

TEST_F(StandInPdh, ARefusedCounterFailsTheOpenWithItsPathAndClosesTheQuery) {
    script("refuse " + pages_path + "\n" + full_collection(90.0));
    // The refused path is the fifth in field order, so four adds succeed before it.
    const auto counters = open_counters(unused_listing_period);
    ASSERT_FALSE(counters.has_value());
    EXPECT_EQ(counters.error(), (CounterError{CounterErrorKind::CounterAddFailed, pages_path}));
    // The paths after the refused one are not tried, and nothing is collected.
    EXPECT_EQ(calls(), joined({{ok("PdhOpenQueryW")},
                               adds(4),
                               {"PdhAddEnglishCounterW " + pages_path + " -> 0xC0000BB9"},
                               {ok("PdhCloseQuery")}}));
}

TEST_F(StandInPdh, AQueryThatCannotOpenAddsNothing) {
    script("open fails\n");
    const auto counters = open_counters(unused_listing_period);
    ASSERT_FALSE(counters.has_value());
    EXPECT_EQ(counters.error().kind, CounterErrorKind::QueryOpenFailed);
    // No query exists after a failed open, so no close follows.
    EXPECT_EQ(calls(), std::vector<std::string>{"PdhOpenQueryW -> 0xC0000BBD"});
}

TEST_F(StandInPdh, AFailedCollectionSkipsOneSampleAndCountersWithoutDataReadZero) {
    // The priming collect at open spends the first collection, the sample after it meets the
    // failing one, and the third sets every value and then removes the data of processor time and
    // pages input; changes apply in order, so the later no-data wins.
    script(full_collection(100.0) + "collection fails\n" + full_collection(100.0) + "no-data " +
           time_path + "\nno-data " + pages_path + "\n");
    auto counters = open_counters(unused_listing_period);
    ASSERT_TRUE(counters.has_value());
    // Discards the open's calls so the next check sees only the failed collection.
    calls();

    const auto failed = (*counters)->sample();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, CounterErrorKind::CollectFailed);
    // A failed collection logs no reads: the sample stops at the collect.
    EXPECT_EQ(calls(), std::vector<std::string>{"PdhCollectQueryData -> 0x800007D5"});

    const auto sample = (*counters)->sample();
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(*sample, (CounterSample{100.0, 2.0, 0.0, 4.0, 0.0, 6.0, 7.0, 8.0}));
    const std::string valid = "0x00000000";
    const std::string no_data = "0xC0000BBA";
    EXPECT_EQ(calls(),
              joined({{ok("PdhCollectQueryData")},
                      reads({valid, valid, no_data, valid, no_data, valid, valid, valid})}));
}

// The stand-in answers as Windows does, so that the backend's flags are what decides.
TEST_F(StandInPdh, PercentagesStopAt100UnlessAskedOtherwise) {
    // The later value lines in the same collection override the full collection's, giving
    // processor time 180 and available memory 4096.75.
    script(full_collection(135.5) + "value " + time_path + " 180\nvalue " + available_path +
           " 4096.75\n");
    PDH_HQUERY query = nullptr;
    ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &query), ERROR_SUCCESS);
    const struct {
        const std::string &path;
        DWORD flags;
        double expected;
    } cases[] = {
        {perf_path, PDH_FMT_DOUBLE, 100.0},
        {perf_path, PDH_FMT_DOUBLE | PDH_FMT_NOCAP100, 135.5},
        {time_path, PDH_FMT_DOUBLE, 100.0},
        {time_path, PDH_FMT_LARGE | PDH_FMT_NOCAP100, 180.0},
        {available_path, PDH_FMT_DOUBLE, 4096.75},
        {available_path, PDH_FMT_LONG, 4096.0},
    };
    std::vector<PDH_HCOUNTER> counters;
    for (const auto &c : cases) {
        const std::wstring wide(c.path.begin(), c.path.end());
        PDH_HCOUNTER counter = nullptr;
        ASSERT_EQ(PdhAddEnglishCounterW(query, wide.c_str(), 0, &counter), ERROR_SUCCESS);
        counters.push_back(counter);
    }
    PDH_FMT_COUNTERVALUE value{};
    // Before any collection no counter has a value, so formatting answers invalid data.
    EXPECT_EQ(PdhGetFormattedCounterValue(counters[0], PDH_FMT_DOUBLE, nullptr, &value),
              static_cast<PDH_STATUS>(PDH_CSTATUS_INVALID_DATA)); // before any collection
    ASSERT_EQ(PdhCollectQueryData(query), ERROR_SUCCESS);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path + " " + std::to_string(cases[i].flags));
        ASSERT_EQ(PdhGetFormattedCounterValue(counters[i], cases[i].flags, nullptr, &value),
                  ERROR_SUCCESS);
        EXPECT_EQ(value.CStatus, static_cast<DWORD>(PDH_CSTATUS_VALID_DATA));
        const DWORD kind = cases[i].flags & (PDH_FMT_LONG | PDH_FMT_LARGE | PDH_FMT_DOUBLE);
        const double got = kind == PDH_FMT_DOUBLE ? value.doubleValue
                           : kind == PDH_FMT_LONG ? static_cast<double>(value.longValue)
                                                  : static_cast<double>(value.largeValue);
        // E.g. available memory asked as LONG truncates 4096.75 to 4096, and it is not capped
        // since only the two percentage paths are.
        EXPECT_EQ(got, cases[i].expected);
    }
    EXPECT_EQ(PdhCloseQuery(query), ERROR_SUCCESS);
    // The first close removed the handle from the open queries, so the second finds it nowhere and
    // answers invalid handle.
    EXPECT_EQ(PdhCloseQuery(query), static_cast<PDH_STATUS>(PDH_INVALID_HANDLE));
}

TEST_F(StandInPdh, PathsOutsideTheEightAreRefusedAsWindowsRefusesThem) {
    // An empty script reads as no refusals and no collections, so only the path itself decides
    // each add.
    script("");
    PDH_HQUERY query = nullptr;
    ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &query), ERROR_SUCCESS);
    const struct {
        const char *path;
        const char *status;
    } cases[] = {
        {"\\Processor(_Total)\\% Idle Time", "0xC0000BB8"},             // no such object
        {"\\Memory\\Committed Bytes", "0xC0000BB9"},                    // no such counter
        {"\\Processor Information(0)\\% Processor Time", "0xC0000BB9"}, // another instance
        {"\\Memory\\Available MBytes", "0x00000000"},
    };
    // Clears the open's log line so each case sees only its own add.
    calls();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path(c.path);
        const std::wstring wide(path.begin(), path.end());
        PDH_HCOUNTER counter = nullptr;
        EXPECT_EQ(PdhAddEnglishCounterW(query, wide.c_str(), 0, &counter) == ERROR_SUCCESS,
                  std::string(c.status) == "0x00000000");
        EXPECT_EQ(calls(),
                  std::vector<std::string>{"PdhAddEnglishCounterW " + path + " -> " + c.status});
    }
    EXPECT_EQ(PdhCloseQuery(query), ERROR_SUCCESS);
}

} // namespace
} // namespace quorvane
