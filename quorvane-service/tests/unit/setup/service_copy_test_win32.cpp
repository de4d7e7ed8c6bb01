// The installed copy under Wine: placed as a new file renamed over the old one, with its missing
// folders made, and removed only where it is a plain file.

#include "setup/installed_copy.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>

#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

// Reads the whole file as bytes, so the exact content can be compared.
std::string read_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The copy as set-up makes it: written beside the target, then put in its place.
bool place_helper_copy(const std::filesystem::path &source, const std::filesystem::path &target) {
    // && means the new copy is placed only when it was staged.
    return stage_helper_copy(source, target) && place_staged_copy(target);
}

TEST(HelperCopy, ReplacesAnEarlierCopyThroughANewFileAndMakesMissingFolders) {
    testing::ScratchFolder folder("service-copy");
    const std::filesystem::path source = folder.path() / "source.exe";
    std::ofstream(source, std::ios::binary) << "new";
    const std::filesystem::path target = folder.path() / "target.exe";
    // The target is longer than the new text, so reading back exactly "new" shows the file was
    // replaced rather than partly overwritten.
    std::ofstream(target, std::ios::binary) << "older and longer";
    // What an interrupted set-up left beside it.
    std::ofstream(folder.path() / "target.exe.new", std::ios::binary) << "stale";
    ASSERT_TRUE(place_helper_copy(source, target));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "target.exe.new"));

    // Neither Programs nor Quorvane exists yet, so placing has to make both folders.
    const std::filesystem::path deeper = folder.path() / "Programs" / "Quorvane" / "target.exe";
    ASSERT_TRUE(place_helper_copy(source, deeper));
    EXPECT_EQ(read_text(deeper), "new");
}

TEST(HelperCopy, AFolderAtTheProgramsNameIsNeitherReplacedNorRemoved) {
    testing::ScratchFolder folder("service-copy-folder");
    const std::filesystem::path source = folder.path() / "source.exe";
    std::ofstream(source, std::ios::binary) << "new";
    const std::filesystem::path target = folder.path() / "Quorvane" / "target.exe";
    // create_directories makes the target name itself a folder.
    std::filesystem::create_directories(target);
    EXPECT_FALSE(place_helper_copy(source, target));
    // Removal must leave the folder at the target's name in place.
    remove_helper_copy(target);
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

TEST(HelperCopy, RemovalTakesTheFolderOnlyWhenNothingElseIsLeft) {
    testing::ScratchFolder folder("service-copy-removal");
    const std::filesystem::path target = folder.path() / "Quorvane" / "target.exe";
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << "copy";
    // Another file in the folder keeps it from being removed.
    std::ofstream(target.parent_path() / "notes.txt") << "kept";
    remove_helper_copy(target);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(target.parent_path() / "notes.txt"));

    // With the folder holding only the copy, removal is expected to take the folder as well.
    std::filesystem::remove(target.parent_path() / "notes.txt");
    std::ofstream(target, std::ios::binary) << "copy";
    remove_helper_copy(target);
    EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
}

// A folder on the way that is a link: nothing is placed through it and nothing removed.
TEST(HelperCopy, AFolderThatIsALinkIsRefused) {
    testing::ScratchFolder folder("service-copy-link");
    const std::filesystem::path source = folder.path() / "source.exe";
    std::ofstream(source, std::ios::binary) << "new";
    const std::filesystem::path real = folder.path() / "real";
    std::filesystem::create_directory(real);
    std::ofstream(real / "target.exe", std::ios::binary) << "theirs";
    const std::filesystem::path link = folder.path() / "Quorvane";
    // Making a folder link can fail without the right privilege, and the result must really be a
    // reparse point; otherwise the test is skipped.
    const bool linked =
        CreateSymbolicLinkW(link.c_str(), real.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (!linked || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "no folder links here";
    }
    // Both placing and removing go through the link. Only the content of the file behind it is
    // checked afterwards.
    EXPECT_FALSE(place_helper_copy(source, link / "target.exe"));
    remove_helper_copy(link / "target.exe");
    EXPECT_EQ(read_text(real / "target.exe"), "theirs");
}

} // namespace
} // namespace quorvane
