#pragma once
// A fresh folder under the temporary directory for the baseline file's tests, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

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
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    static void write(const std::filesystem::path &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path root_;
    std::filesystem::path path_;
};

} // namespace quorvane
