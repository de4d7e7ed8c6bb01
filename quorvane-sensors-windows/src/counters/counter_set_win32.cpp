#include "counter_set.hpp"

#include <windows.h>

#include <pdh.h>

namespace quorvane {
namespace {

static_assert(sizeof(MEMORYSTATUSEX) == 64);

class PdhCounterQuery final : public CounterQuery {
  public:
    explicit PdhCounterQuery(PDH_HQUERY query) : query_(query) {}
    // Closing the query also releases its counters.
    ~PdhCounterQuery() override { PdhCloseQuery(query_); }

    std::optional<CounterHandle> add_counter(std::string_view path) override {
        // The paths are ASCII, so widening each byte is their UTF-16 form.
        const std::wstring wide(path.begin(), path.end());
        PDH_HCOUNTER counter = nullptr;
        if (PdhAddEnglishCounterW(query_, wide.c_str(), 0, &counter) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return reinterpret_cast<CounterHandle>(counter);
    }

    bool collect() override { return PdhCollectQueryData(query_) == ERROR_SUCCESS; }

    std::optional<double> formatted_value(CounterHandle counter) override {
        PDH_FMT_COUNTERVALUE value{};
        // Without NOCAP100, PDH holds percentages at 100, and "% Processor Performance" above
        // 100 is the turbo clock the current clock is computed from. The value's own status field
        // is not examined: a successful call is taken as it is.
        if (PdhGetFormattedCounterValue(reinterpret_cast<PDH_HCOUNTER>(counter),
                                        PDH_FMT_DOUBLE | PDH_FMT_NOCAP100, nullptr,
                                        &value) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return value.doubleValue;
    }

  private:
    PDH_HQUERY query_;
};

} // namespace

std::unique_ptr<CounterQuery> open_counter_query() {
    PDH_HQUERY query = nullptr;
    if (PdhOpenQueryW(nullptr, 0, &query) != ERROR_SUCCESS) {
        return nullptr;
    }
    return std::make_unique<PdhCounterQuery>(query);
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
