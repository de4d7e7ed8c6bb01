/*
 * Tests four things: finding the helper beside a program path, the fixed texts for installer and
 * setup failures, the probe for a running helper service, and parsing the helper's pid file. The
 * HelperBeside fixture gives each of its tests an empty scratch folder. The folder's name joins
 * the run's random seed and the test name. It is wiped before and after each test, so every lookup
 * starts from a known state. not_found narrows each expected result to one error kind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "helper/helper_launch.hpp"
#include "helper/helper_pid_file.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// True only for the HelperNotFound error. A found path or any other error kind reads false, so
// these checks also reject a wrong error.
bool not_found(const std::expected<fs::path, SetupError> &result) {
    return !result && result.error() == SetupError::HelperNotFound;
}

class HelperBeside : public ::testing::Test {
  protected:
    void SetUp() override {
        // Seed and test name keep folders of different runs and tests apart, e.g.
        // quorvane-helper-<seed>-APathWithoutParentFindsNothing.
        folder = fs::temp_directory_path() /
                 ("quorvane-helper-" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run left behind if it stopped before TearDown.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(HelperBeside, FindsTheHelperFileOrAFolderOfItsName) {
    const fs::path app = folder / "quorvane-app";
    // The app path itself never exists; only its parent folder is searched.
    EXPECT_TRUE(not_found(helper_beside(app)));

    // The temporary stream is flushed and closed at the end of this statement, so the file exists
    // before the next lookup.
    std::ofstream(folder / helper_file_name) << "helper";
    ASSERT_TRUE(helper_beside(app).has_value());
    EXPECT_EQ(*helper_beside(app), folder / helper_file_name);

    fs::remove(folder / helper_file_name);
    // A folder carrying the helper's name is also accepted as found.
    fs::create_directory(folder / helper_file_name);
    EXPECT_TRUE(helper_beside(app).has_value());
}

TEST_F(HelperBeside, APathWithoutParentFindsNothing) {
    // A bare name and the empty path both have an empty parent, so there is no folder to look in.
    EXPECT_TRUE(not_found(helper_beside("quorvane-app")));
    EXPECT_TRUE(not_found(helper_beside("")));
}

TEST(HelperPath, LooksBesideTheRunningExecutable) {
    // The test executable has no helper beside it.
    EXPECT_TRUE(not_found(helper_path()));
}

TEST(HelperLaunch, ErrorTexts) {
    // Each message is pinned word for word, so changing a user-facing text means changing it here
    // too.
    const std::pair<InstallerError, std::string_view> installer[] = {
        {InstallerError::DownloadFailed,
         "the driver installer could not be downloaded. Check your connection and try again."},
        {InstallerError::WriteFailed,
         "the downloaded installer could not be written to a temporary file"},
        {InstallerError::NotAnInstaller, "the downloaded file does not look like an installer"},
        {InstallerError::Unsigned,
         "the download is not signed by a trusted publisher, so it was not run"},
        {InstallerError::NotStarted, "the installer could not be started"},
        {InstallerError::Declined, "installation was declined"},
        {InstallerError::AlreadyInstalled,
         "PawnIO is already installed. Uninstall it first to reinstall."},
        {InstallerError::InstallerFailed, "the installer ran but did not complete successfully"},
    };
    for (const auto &[kind, text] : installer) {
        EXPECT_EQ(installer_error_message(kind), text);
    }
    const std::pair<SetupError, std::string_view> setup[] = {
        {SetupError::HelperNotFound, "the helper program could not be found next to Quorvane"},
        {SetupError::AdminRequired,
         "administrator rights are needed to set up temperature monitoring"},
        {SetupError::NotRegistered, "the helper service could not be registered"},
        {SetupError::ServiceNotStarted, "the helper service could not be started"},
    };
    for (const auto &[kind, text] : setup) {
        EXPECT_EQ(setup_error_message(kind), text);
    }
}

TEST(HelperLaunch, NoHelperServiceReadsAsNotRunning) {
    // Neither the test machine nor Wine has the helper service installed.
    EXPECT_FALSE(helper_running());
}

TEST(HelperPidFile, Parse) {
    // Accepted: positive decimal digits with at most one trailing newline. Rejected: empty text,
    // zero, any sign, inner blanks, a second newline, non-digits and 99999999999999, which is too
    // large for int.
    const std::pair<std::string_view, std::optional<int>> cases[] = {
        {"1234\n", 1234},         {"1234", 1234},
        {"", std::nullopt},       {"\n", std::nullopt},
        {"0\n", std::nullopt},    {"-5\n", std::nullopt},
        {"+5", std::nullopt},     {"12 34", std::nullopt},
        {"12\n\n", std::nullopt}, {"99999999999999", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto &[text, pid] : cases) {
        EXPECT_EQ(parse_helper_pid(text), pid) << text;
    }
}

} // namespace
} // namespace quorvane
