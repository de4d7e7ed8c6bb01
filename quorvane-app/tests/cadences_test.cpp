#include "cadences.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "counters/proc_counters.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A /proc and /sys of two whole disks, sda with 4 transfers in flight and sdb with 5, of which
// only sda is listed at first.
class TwoDiskRoot {
  public:
    TwoDiskRoot()
        : root_(fs::temp_directory_path() /
                ("quorvane-disk-listing-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
        fs::create_directories(root_ / "proc");
        fs::create_directories(root_ / "sys" / "block" / "sda" / "device");
        std::ofstream(root_ / "proc" / "diskstats") << "8 0 sda 0 0 0 0 0 0 0 0 4 0 0\n"
                                                       "8 16 sdb 0 0 0 0 0 0 0 0 5 0 0\n";
    }
    ~TwoDiskRoot() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    TwoDiskRoot(const TwoDiskRoot &) = delete;
    TwoDiskRoot &operator=(const TwoDiskRoot &) = delete;

    void plug_in_sdb() const { fs::create_directories(root_ / "sys" / "block" / "sdb" / "device"); }
    const fs::path &path() const { return root_; }

  private:
    fs::path root_;
};

// A disk plugged in counts from the next listing on, thirty seconds after the one before.
TEST(Cadences, TheWholeDisksAreListedAgainEveryThirtySeconds) {
    const TwoDiskRoot root;
    std::chrono::nanoseconds now{0};
    ProcCounterSource source(
        root.path(), [&now] { return now; }, cadences::disk_listing_period);
    root.plug_in_sdb();
    const struct {
        std::chrono::milliseconds at;
        double in_flight;
    } steps[] = {{std::chrono::milliseconds(29'999), 4.0},
                 {std::chrono::milliseconds(30'000), 9.0}};
    for (const auto &step : steps) {
        now = step.at;
        const auto sample = source.sample();
        ASSERT_TRUE(sample.has_value());
        EXPECT_EQ(sample->disk_queue_length, step.in_flight) << step.at.count() << " ms";
    }
}

} // namespace
} // namespace quorvane
