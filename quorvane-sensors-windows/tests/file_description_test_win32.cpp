/*
 * Checks that file_description reads the first translation of a version resource. It also checks
 * that nothing comes back for the second-translation tool, for a program without a version
 * resource, and for a file that does not exist.
 */
#include "processes/process_sampler.hpp"
#include "support/test_tools.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(FileDescriptionWindows, ReadsTheFirstTranslationOfTheVersionResource) {
    EXPECT_EQ(file_description(testing::test_tool_path("quorvane_version_described")),
              "Text Editor");
    EXPECT_EQ(file_description(testing::test_tool_path("quorvane_version_second_translation")),
              std::nullopt);
    EXPECT_EQ(file_description(testing::test_tool_path("quorvane_sensors_tests")), std::nullopt)
        << "no version resource";
    EXPECT_EQ(file_description(testing::test_tool_path("quorvane_no_such_program")), std::nullopt);
}

} // namespace
} // namespace quorvane
