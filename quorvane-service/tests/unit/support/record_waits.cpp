/*
 * Polls for the service's shared record. open_when_created waits for the section to exist, and
 * next_record then waits for a publication newer than a given one. Both check every 10 ms until a
 * steady-clock deadline. expect_zones_of_service_registers checks a record made from
 * service_registers according to the vendor that identify_cpu reports. For Intel it takes the
 * expected first core name from first_core_zone.
 */
#include "support/record_waits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "cpu/cpu_identification.hpp"
#include "sensor/processor_affinity.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;

std::optional<SharedRecordView> open_when_created(std::chrono::milliseconds limit) {
    // A steady clock keeps wall-clock changes from stretching or cutting the wait. A zero limit
    // returns nothing without trying.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto view = open_shared_record()) {
            return std::move(*view);
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

HelperReading next_record(const SharedRecordView &view, std::uint64_t after_ms,
                          std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        HelperReading reading = read_shared_record(view);
        // A time of 0 counts as not yet published. Passing after_ms 0 therefore accepts the first
        // published record.
        if (reading && reading->published_ms != 0 && reading->published_ms != after_ms) {
            return reading;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

std::string first_core_zone() {
    constexpr std::uint32_t most_processors = 64;
    ThreadAffinity affinity;
    // Only processors 0 to 63 are tried. If none can be pinned, the name falls back to "Core 0".
    for (std::uint32_t i = 0; i < most_processors; ++i) {
        if (affinity.pin(i)) {
            // Restored so that the calling thread is not left confined to one processor.
            affinity.restore();
            return "Core " + std::to_string(i);
        }
    }
    return "Core 0";
}

void expect_zones_of_service_registers(const HelperRecord &record) {
    const auto identity = identify_cpu();
    // For any other vendor, or when identification fails, nothing is checked.
    if (identity && identity->vendor == CpuVendor::Amd) {
        EXPECT_EQ(shared_record_entries(record),
                  (std::vector<ZoneEntry>{{"CCD0", 36.0F}, {"CCD1", 37.0F}}));
        EXPECT_TRUE(std::isnan(record.tjmax_celsius));
    } else if (identity && identity->vendor == CpuVendor::Intel) {
        const auto zones = shared_record_entries(record);
        ASSERT_FALSE(zones.empty());
        EXPECT_EQ(zones.front(), (ZoneEntry{first_core_zone(), 62.0F}));
        EXPECT_EQ(record.tjmax_celsius, 100.0F);
    }
}

} // namespace quorvane::testing
