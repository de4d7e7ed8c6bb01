/*
 * Gives each baseline test its own empty root under the temporary directory, named after the test,
 * with path_ at Quorvane/disk-baseline.json inside it. SetUp creates only the root, so the
 * Quorvane folder exists only once a save has made it, and folder_entries throws before then.
 */
#pragma once
// A fresh folder under the temporary directory for the baseline file's tests, removed afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "counters/disk_baseline.hpp"
#include "support/test_tools.hpp"

namespace quorvane {

class BaselineFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                testing::unique_test_name(std::string("quorvane-baseline-") + test->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        path_ = root_ / "Quorvane" / "disk-baseline.json";
    }
    void TearDown() override {
        // The error_code form keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    static void write(const std::filesystem::path &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // A copy of path_ with .tmp appended, e.g. .../Quorvane/disk-baseline.json.tmp; path_ itself
    // is left as it is.
    std::filesystem::path temporary() const { return std::filesystem::path(path_) += ".tmp"; }

    // The names in the file's folder, sorted.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path_.parent_path()))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    // Two saves in a row both land, as the sampling loop makes them.
    void expect_two_saves_land() const {
        // The second save holds fewer values than the first, so a file still carrying the earlier
        // values would fail the load check.
        for (const std::vector<double> &values :
             {std::vector<double>{0.0004, 0.00123}, std::vector<double>{5e-6}}) {
            DiskBaseline baseline{values, true};
            save_disk_baseline(baseline, path_);
            EXPECT_FALSE(baseline.dirty);
            EXPECT_EQ(load_disk_baseline(path_).values, values);
        }
    }

    std::filesystem::path root_;
    std::filesystem::path path_;
};

} // namespace quorvane
