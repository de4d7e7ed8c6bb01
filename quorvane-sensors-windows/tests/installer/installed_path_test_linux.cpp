/*
 * Checks where installed_helper_path puts the service program on Linux. It saves the caller's
 * ProgramFiles variable, runs each setting through setenv or unsetenv, and restores the variable
 * at the end. Later tests therefore see the environment unchanged.
 */
#include "installer/service_setup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvane {
namespace {

// The installed copy follows "ProgramFiles" when it holds valid text, else /opt.
TEST(InstalledHelperPath, FollowsProgramFilesElseOpt) {
    const char *saved = std::getenv("ProgramFiles");
    // Copied into a string now, because the pointer from getenv may not survive the setenv calls
    // below.
    const std::optional<std::string> kept =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    // Unset, empty, and a value holding the invalid byte 0xff each fall back to /opt.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"/srv/programs", "/srv/programs/Quorvane/quorvane-service"},
        {std::nullopt, "/opt/Quorvane/quorvane-service"},
        {"", "/opt/Quorvane/quorvane-service"},
        {"/srv/\xff", "/opt/Quorvane/quorvane-service"},
    };
    for (const auto &[value, expected] : cases) {
        if (value) {
            setenv("ProgramFiles", value->c_str(), 1);
        } else {
            unsetenv("ProgramFiles");
        }
        EXPECT_EQ(installed_helper_path(), std::filesystem::path(expected)) << expected;
    }
    // Puts back the saved value, or removes the variable if there was none.
    if (kept) {
        setenv("ProgramFiles", kept->c_str(), 1);
    } else {
        unsetenv("ProgramFiles");
    }
}

} // namespace
} // namespace quorvane
