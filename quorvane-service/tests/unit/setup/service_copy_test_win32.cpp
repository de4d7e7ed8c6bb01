// The installed copy through CopyFileExW under Wine.

#include "setup/service_control.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

TEST(HelperCopy, ReplacesAnEarlierCopyAndFailsWithoutTheFolder) {
    testing::ScratchFolder folder("service-copy");
    const std::filesystem::path source = folder.path() / "source.exe";
    const std::filesystem::path target = folder.path() / "target.exe";
    std::ofstream(source, std::ios::binary) << "new";
    std::ofstream(target, std::ios::binary) << "older and longer";
    ASSERT_TRUE(copy_helper_file(source, target));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    EXPECT_FALSE(copy_helper_file(source, folder.path() / "missing" / "target.exe"));
}

} // namespace
} // namespace quorvane
