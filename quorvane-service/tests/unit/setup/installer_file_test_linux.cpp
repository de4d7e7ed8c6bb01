#include "setup/installer_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

// Under the loosest umask the folder is root's alone and the file is written by nobody else.
TEST(HeldInstallerFile, ThePrivateFolderAndFileKeepTheirModesUnderUmask000) {
    testing::ScratchFolder parent("private-folder");
    const mode_t kept = umask(0);
    const auto folder = make_private_folder(parent.path());
    std::optional<HeldFile> file;
    if (folder) {
        file = write_held_file(*folder / "setup.exe", std::as_bytes(std::span("MZ", 2)));
    }
    umask(kept);
    ASSERT_TRUE(folder.has_value());
    ASSERT_TRUE(file.has_value());
    struct stat info {};
    ASSERT_EQ(stat(folder->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700U);
    EXPECT_EQ(info.st_uid, geteuid());
    ASSERT_EQ(stat((*folder / "setup.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
}

// A second write to the same name fails instead of replacing or following what is there.
TEST(HeldInstallerFile, AnExistingNameIsNeverWrittenThrough) {
    testing::ScratchFolder parent("held-file");
    const auto victim = parent.path() / "victim";
    const auto link = parent.path() / "link";
    ASSERT_TRUE(write_held_file(victim, std::as_bytes(std::span("root", 4))).has_value());
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_FALSE(write_held_file(victim, std::as_bytes(std::span("evil", 4))).has_value());
    EXPECT_FALSE(write_held_file(link, std::as_bytes(std::span("evil", 4))).has_value());
    EXPECT_EQ(std::filesystem::file_size(victim), 4U);
}

} // namespace
} // namespace quorvane
