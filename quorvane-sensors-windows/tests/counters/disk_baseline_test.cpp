#include "counters/disk_baseline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "counters/baseline_folder.hpp"
#include "counters/text_file.hpp"
#include "support/test_tools.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(DiskBaselineFile, Reader) {
    using Values = std::vector<double>;
    const std::vector<std::pair<std::string, Values>> cases = {
        {"[0.0004, 0, -1, 1e-3]", {0.0004, 0.001}},
        {" \n[ 1 ,\t2.5E-3 ]\r\n ", {1.0, 0.0025}},
        {"[-0, 1E+2, 2e1, 0.5e-1]", {100.0, 20.0, 0.05}},
        {"[1e400, 2, 1e-400, 1e5000000000000000]", {2.0}},
        {"[123456789012345678901234567890]", {123456789012345678901234567890.0}},
        {"[]", {}},
        {"{}", {}},
        {"[1, null]", {}},
        {"[1] x", {}},
        {"[1][2]", {}},
        {"[1,]", {}},
        {"[,1]", {}},
        {"[1 2]", {}},
        {"[[1]]", {}},
        {"[\"1\"]", {}},
        {"[01]", {}},
        {"[.5]", {}},
        {"[1.]", {}},
        {"[+1]", {}},
        {"[1e]", {}},
        {"[NaN, Infinity]", {}},
        {"[1", {}},
        {"", {}},
        {"1", {}},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(parse_disk_baseline(text), expected) << text;
    }
}

TEST(DiskBaselineFile, ReaderKeepsTheLast512) {
    std::string text = "[";
    for (int i = 1; i <= 600; ++i) {
        if (i > 1) {
            text += ',';
        }
        text += std::to_string(i);
    }
    text += "]";
    const auto values = parse_disk_baseline(text);
    ASSERT_EQ(values.size(), 512U);
    EXPECT_EQ(values.front(), 89.0);
    EXPECT_EQ(values.back(), 600.0);
}

TEST(DiskBaselineFile, NumberNotation) {
    const std::vector<std::pair<double, std::string>> cases = {
        {4.0, "4.0"},
        {0.0004, "0.0004"},
        {0.00123, "0.00123"},
        {5e-6, "5e-6"},
        {1.25e16, "1.25e+16"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e15, "1000000000000000.0"},
        {1e-5, "0.00001"},
        {9.99e-6, "9.99e-6"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-2.5, "-2.5"},
        {-1.5e-7, "-1.5e-7"},
    };
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(baseline_number(value), text) << text;
    }
}

TEST(DiskBaselineFile, TextFormReadsBackExactly) {
    EXPECT_EQ(disk_baseline_text({0.0004, 0.00123}), "[0.0004,0.00123]");
    EXPECT_EQ(disk_baseline_text({}), "[]");

    std::mt19937_64 random(7);
    std::vector<double> values;
    for (int i = 0; i < 512; ++i) {
        // Magnitudes from 1e-300 to 1e300, across both notations.
        const double exponent = std::uniform_real_distribution<double>(-300.0, 300.0)(random);
        values.push_back(std::pow(10.0, exponent));
    }
    EXPECT_EQ(parse_disk_baseline(disk_baseline_text(values)), values);
}

TEST_F(BaselineFolder, SavesTheExactTextAndReloadsIt) {
    DiskBaseline baseline{{0.0004, 0.00123}, true};
    save_disk_baseline(baseline, path_);
    EXPECT_FALSE(baseline.dirty);
    EXPECT_EQ(read_text_file(path_), "[0.0004,0.00123]");
    EXPECT_FALSE(fs::exists(fs::path(path_) += ".tmp"));

    const DiskBaseline loaded = load_disk_baseline(path_);
    EXPECT_EQ(loaded.values, baseline.values);
    EXPECT_FALSE(loaded.dirty);

    // A shorter list replaces the longer one whole.
    baseline = {{5e-6}, true};
    save_disk_baseline(baseline, path_);
    EXPECT_EQ(read_text_file(path_), "[5e-6]");
}

TEST_F(BaselineFolder, UnchangedBaselineIsNotWritten) {
    DiskBaseline baseline{{0.0004}, false};
    save_disk_baseline(baseline, path_);
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(BaselineFolder, FailedSaveKeepsDirtyAndTheNextSaveTriesAgain) {
    // The folder cannot be made: a file stands where it should be.
    write(root_ / "Quorvane", "not a folder");
    DiskBaseline baseline{{0.0004}, true};
    save_disk_baseline(baseline, path_);
    EXPECT_TRUE(baseline.dirty);

    fs::remove(root_ / "Quorvane");
    save_disk_baseline(baseline, path_);
    EXPECT_FALSE(baseline.dirty);
    EXPECT_EQ(read_text_file(path_), "[0.0004]");
}

// A file name of 252 characters leaves no room for the temporary file's suffix within the 255
// that a folder entry may hold, so the new text cannot be written beside the file: the old file
// must survive untouched, and nothing is left beside it.
TEST_F(BaselineFolder, FailedWriteLeavesThePreviousFileWhole) {
    const fs::path path = path_.parent_path() / std::string(252, 'b');
    fs::create_directories(path.parent_path());
    write(path, "[0.0004,0.00123]");
    DiskBaseline baseline{{0.5, 0.25, 0.125}, true};
    save_disk_baseline(baseline, path);
    EXPECT_TRUE(baseline.dirty);
    EXPECT_EQ(read_text_file(path), "[0.0004,0.00123]");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{path.filename().string()});
}

// What stands at the temporary name is not ours to open or remove: the saves go through a
// fresh name beside it and leave it as it was.
TEST_F(BaselineFolder, FolderAtTheTemporaryNameIsLeftAlone) {
    fs::create_directories(temporary());
    expect_two_saves_land();
    EXPECT_TRUE(fs::is_directory(temporary()));
    EXPECT_EQ(folder_entries(),
              (std::vector<std::string>{"disk-baseline.json", "disk-baseline.json.tmp"}));
}

// What an interrupted save left at the temporary name is ours: it is replaced, not avoided.
TEST_F(BaselineFolder, StaleTemporaryFileIsReplaced) {
    fs::create_directories(path_.parent_path());
    write(temporary(), "[0.9");
    expect_two_saves_land();
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"disk-baseline.json"});
}

TEST_F(BaselineFolder, MissingOrMalformedFileLoadsEmpty) {
    EXPECT_TRUE(load_disk_baseline(path_).values.empty());
    EXPECT_TRUE(load_disk_baseline(std::nullopt).values.empty());
    fs::create_directories(path_.parent_path());
    write(path_, "[0.0004,0.00");
    EXPECT_TRUE(load_disk_baseline(path_).values.empty());
    write(path_, "[0.0004, 0, -1, 1e-3]");
    EXPECT_EQ(load_disk_baseline(path_).values, (std::vector<double>{0.0004, 0.001}));
}

// Blanks after the array are allowed, so only the cap tells a file this program wrote from a
// huge one.
TEST_F(BaselineFolder, FileLargerThanTheCapLoadsEmpty) {
    fs::create_directories(path_.parent_path());
    const std::string array = "[0.0004]";
    write(path_, array + std::string(disk_baseline_file_limit - array.size(), ' '));
    EXPECT_EQ(load_disk_baseline(path_).values, std::vector<double>{0.0004});
    write(path_, array + std::string(disk_baseline_file_limit - array.size() + 1, ' '));
    EXPECT_TRUE(load_disk_baseline(path_).values.empty());
    write(path_, array + std::string(std::size_t{16} << 20, ' '));
    EXPECT_TRUE(load_disk_baseline(path_).values.empty());
}

TEST_F(BaselineFolder, FolderInPlaceOfTheFileLoadsEmpty) {
    fs::create_directories(path_);
    EXPECT_TRUE(load_disk_baseline(path_).values.empty());
}

TEST(DiskBaselineFile, NoPathLoadsAndSavesNothing) {
    DiskBaseline baseline{{0.0004}, true};
    save_disk_baseline(baseline, std::nullopt);
    EXPECT_TRUE(baseline.dirty);
}

// The platform's own folder (under Wine, the prefix's LOCALAPPDATA).
TEST(DiskBaselineFile, PathUnderTheLocalApplicationDataFolder) {
    const auto path = baseline_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->filename(), "disk-baseline.json");
    EXPECT_EQ(path->parent_path().filename(), "Quorvane");
}

} // namespace
} // namespace quorvane
