// Files that another program can put where the baseline file or its temporary file belongs:
// none of them may block the sampling thread, make it read without end, or have the save write
// anywhere but the baseline file.
#include "counters/disk_baseline.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "counters/baseline_folder.hpp"
#include "counters/text_file.hpp"

namespace quorvane {
namespace {

// With no writer, an ordinary open of a FIFO for reading would wait. Load must return empty here
// instead of blocking the sampling thread.
TEST_F(BaselineFolder, FifoLoadsEmptyWithoutWaitingForAWriter) {
    std::filesystem::create_directories(path_.parent_path());
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_TRUE(load_disk_baseline(path_).values.empty());
}

// /dev/zero reached through the link never ends, so the load has to give up and return empty
// rather than read on.
TEST_F(BaselineFolder, LinkToAnEndlessDeviceLoadsEmpty) {
    std::filesystem::create_directories(path_.parent_path());
    std::filesystem::create_symlink("/dev/zero", path_);
    EXPECT_TRUE(load_disk_baseline(path_).values.empty());
}

// Links are followed, not refused: a link that ends at a regular file loads that file's values.
TEST_F(BaselineFolder, LinkToARegularFileStillLoads) {
    std::filesystem::create_directories(path_.parent_path());
    write(root_ / "elsewhere.json", "[0.0004,0.00123]");
    std::filesystem::create_symlink(root_ / "elsewhere.json", path_);
    EXPECT_EQ(load_disk_baseline(path_).values, (std::vector<double>{0.0004, 0.00123}));
}

// Uses lstat, so a link reports its own mode rather than its target's. A missing name gives 0,
// which makes every S_IS check fail.
mode_t link_mode(const std::filesystem::path &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// After both saves the FIFO is still a FIFO and sits beside the baseline file, so the save wrote
// through another name.
TEST_F(BaselineFolder, FifoAtTheTemporaryNameNeitherBlocksNorStopsTheSave) {
    std::filesystem::create_directories(path_.parent_path());
    ASSERT_EQ(::mkfifo(temporary().c_str(), 0600), 0);
    expect_two_saves_land();
    EXPECT_TRUE(S_ISFIFO(link_mode(temporary())));
    EXPECT_EQ(folder_entries(),
              (std::vector<std::string>{"disk-baseline.json", "disk-baseline.json.tmp"}));
}

// Covers a link to an existing file and a dangling link, and the folder is cleared on each pass so
// the cases do not share files. The saves must neither write the target nor create it, and the
// baseline must end as a regular file, not a link.
TEST_F(BaselineFolder, LinkAtTheTemporaryNameLeavesItsTargetUntouched) {
    struct Case {
        const char *name;
        std::filesystem::path target;
        bool target_exists;
    };
    const std::vector<Case> cases = {
        {"to a file", root_ / "precious.json", true},
        {"to nothing", root_ / "absent.json", false},
    };
    for (const auto &c : cases) {
        std::filesystem::remove_all(path_.parent_path());
        std::filesystem::create_directories(path_.parent_path());
        if (c.target_exists)
            write(c.target, "kept");
        std::filesystem::create_symlink(c.target, temporary());
        expect_two_saves_land();
        EXPECT_TRUE(S_ISLNK(link_mode(temporary()))) << c.name;
        EXPECT_TRUE(S_ISREG(link_mode(path_))) << c.name;
        if (c.target_exists)
            EXPECT_EQ(read_text_file(c.target), "kept") << c.name;
        else
            EXPECT_FALSE(std::filesystem::exists(c.target)) << c.name;
    }
}

// Another user's file at the temporary name is theirs: it is neither removed nor written.
TEST_F(BaselineFolder, OtherUsersFileAtTheTemporaryNameIsLeftAlone) {
    // Changing a file's owner needs root, so unprivileged runs skip.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    std::filesystem::create_directories(path_.parent_path());
    write(temporary(), "theirs");
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(::chown(temporary().c_str(), nobody, nobody), 0);
    expect_two_saves_land();
    EXPECT_EQ(read_text_file(temporary()), "theirs");
    EXPECT_EQ(folder_entries(),
              (std::vector<std::string>{"disk-baseline.json", "disk-baseline.json.tmp"}));
}

TEST_F(BaselineFolder, SavedFileIsPrivate) {
    DiskBaseline baseline{{0.0004}, true};
    save_disk_baseline(baseline, path_);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, and only owner read
    // and write may remain.
    EXPECT_EQ(link_mode(path_) & 07777, mode_t{0600});
}

} // namespace
} // namespace quorvane
