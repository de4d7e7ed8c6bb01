#include "counter_set.hpp"

#include <windows.h>

#include <pdh.h>

#include <array>
#include <string_view>
#include <utility>

#include "unique_handle.hpp"

namespace quorvane {
namespace {

static_assert(sizeof(MEMORYSTATUSEX) == 64);

// The counters' English paths, in the sample's field order.
constexpr std::array<std::string_view, counter_count> counter_paths = {
    "\\Processor Information(_Total)\\% Processor Performance",
    "\\Processor Information(_Total)\\Processor Frequency",
    "\\Processor Information(_Total)\\% Processor Time",
    "\\System\\Processor Queue Length",
    "\\Memory\\Pages Input/sec",
    "\\Memory\\Available MBytes",
    "\\PhysicalDisk(_Total)\\Avg. Disk sec/Transfer",
    "\\PhysicalDisk(_Total)\\Current Disk Queue Length",
};

// Without NOCAP100, PDH holds percentages at 100, and "% Processor Performance" above 100 is the
// turbo clock the current clock is computed from.
constexpr DWORD value_format = PDH_FMT_DOUBLE | PDH_FMT_NOCAP100;

// Closing the query also releases its counters.
struct PdhQueryTraits {
    using type = PDH_HQUERY;
    static type invalid() noexcept { return nullptr; }
    static void close(type query) noexcept { PdhCloseQuery(query); }
};
using UniquePdhQuery = unique_handle<PdhQueryTraits>;

// The open query and its eight counters, held in field order so that each value lands in the
// field of its own path.
class PdhCounterSet final : public CounterSource {
  public:
    explicit PdhCounterSet(UniquePdhQuery query) : query_(std::move(query)) {}

    // Adds the paths in order; the first that cannot be added is named, the rest are not tried.
    std::expected<void, CounterError> add_counters() {
        for (std::size_t i = 0; i < counter_count; ++i) {
            // The paths are ASCII, so widening each byte is their UTF-16 form.
            const std::wstring wide(counter_paths[i].begin(), counter_paths[i].end());
            if (PdhAddEnglishCounterW(query_.get(), wide.c_str(), 0, &counters_[i]) !=
                ERROR_SUCCESS) {
                return std::unexpected(CounterError{CounterErrorKind::CounterAddFailed,
                                                    std::string(counter_paths[i])});
            }
        }
        return {};
    }

    // Rate and average counters need a previous collection to answer the first sample; this one's
    // own result does not matter.
    void prime() { PdhCollectQueryData(query_.get()); }

    std::expected<CounterSample, CounterError> sample() override {
        if (PdhCollectQueryData(query_.get()) != ERROR_SUCCESS) {
            return std::unexpected(CounterError{CounterErrorKind::CollectFailed, {}});
        }
        CounterSample sample;
        for (std::size_t i = 0; i < counter_count; ++i) {
            sample.*counter_fields[i] = formatted_value(counters_[i]).value_or(0.0);
        }
        return sample;
    }

  private:
    // The value's own status field is not examined: a successful call is taken as it is.
    static std::optional<double> formatted_value(PDH_HCOUNTER counter) {
        PDH_FMT_COUNTERVALUE value{};
        if (PdhGetFormattedCounterValue(counter, value_format, nullptr, &value) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return value.doubleValue;
    }

    UniquePdhQuery query_;
    std::array<PDH_HCOUNTER, counter_count> counters_{};
};

} // namespace

CounterOpening open_counters(std::chrono::milliseconds /*disk_listing_period*/) {
    UniquePdhQuery query;
    if (PdhOpenQueryW(nullptr, 0, query.put()) != ERROR_SUCCESS) {
        return std::unexpected(CounterError{CounterErrorKind::QueryOpenFailed, {}});
    }
    auto set = std::make_unique<PdhCounterSet>(std::move(query));
    // Dropping the set closes the query with the counters already added.
    if (auto added = set->add_counters(); !added) {
        return std::unexpected(added.error());
    }
    set->prime();
    return set;
}

std::optional<double> total_memory_mb() {
    constexpr double bytes_to_mib = 9.5367431640625e-7; // 2^-20
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status) == FALSE) {
        return std::nullopt;
    }
    return static_cast<double>(status.ullTotalPhys) * bytes_to_mib;
}

} // namespace quorvane
