// Files that another program can put where the baseline file belongs: none of them may block
// the sampling thread's start or make it read without end.
#include "counters/disk_baseline.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "counters/baseline_folder.hpp"

namespace quorvane {
namespace {

TEST_F(BaselineFolder, FifoLoadsEmptyWithoutWaitingForAWriter) {
    std::filesystem::create_directories(path_.parent_path());
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_TRUE(load_disk_baseline(path_).values.empty());
}

TEST_F(BaselineFolder, LinkToAnEndlessDeviceLoadsEmpty) {
    std::filesystem::create_directories(path_.parent_path());
    std::filesystem::create_symlink("/dev/zero", path_);
    EXPECT_TRUE(load_disk_baseline(path_).values.empty());
}

TEST_F(BaselineFolder, LinkToARegularFileStillLoads) {
    std::filesystem::create_directories(path_.parent_path());
    write(root_ / "elsewhere.json", "[0.0004,0.00123]");
    std::filesystem::create_symlink(root_ / "elsewhere.json", path_);
    EXPECT_EQ(load_disk_baseline(path_).values, (std::vector<double>{0.0004, 0.00123}));
}

} // namespace
} // namespace quorvane
