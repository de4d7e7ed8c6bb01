#include "setup/service_setup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvane {
namespace {

// Root installs what root runs: no value of the caller's "ProgramFiles" moves the copy out of
// /opt.
TEST(InstalledHelperPath, IsUnderOptWhateverProgramFilesSays) {
    const char *saved = std::getenv("ProgramFiles");
    const std::optional<std::string> kept =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    const std::vector<std::optional<std::string>> values = {"/home/someone/programs", std::nullopt,
                                                            "", "/srv/\xff", "relative"};
    for (const auto &value : values) {
        if (value) {
            setenv("ProgramFiles", value->c_str(), 1);
        } else {
            unsetenv("ProgramFiles");
        }
        EXPECT_EQ(installed_helper_path(), std::filesystem::path("/opt/Quorvane/quorvane-service"))
            << value.value_or("(unset)");
    }
    if (kept) {
        setenv("ProgramFiles", kept->c_str(), 1);
    } else {
        unsetenv("ProgramFiles");
    }
}

} // namespace
} // namespace quorvane
