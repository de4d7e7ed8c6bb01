/*
 * Checks that the local app-data folder comes from LOCALAPPDATA, then XDG_DATA_HOME, then HOME
 * plus .local/share, and that the disk baseline's path, load and save follow that folder. Each
 * test sets the variables through an Environment guard, which records the earlier values and
 * restores them when it goes out of scope, so settings do not carry into the next case or test.
 */
#include "counters/app_data_folder.hpp"
#include "counters/disk_baseline.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support/test_tools.hpp"

namespace quorvane {
namespace {

// Sets the three variables for one test and puts the previous ones back afterwards.
class Environment {
  public:
    Environment(std::map<std::string, std::optional<std::string>> values) {
        for (const auto &[name, value] : values) {
            const char *old = std::getenv(name.c_str());
            // getenv's pointer may be invalidated by the setenv or unsetenv below, so the old
            // value is copied into a string first; an unset variable is saved as nothing, so the
            // destructor unsets it again.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            apply(name, value);
        }
    }
    ~Environment() {
        for (const auto &[name, value] : saved_) {
            apply(name, value);
        }
    }

  private:
    static void apply(const std::string &name, const std::optional<std::string> &value) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LocalAppDataFolder, LinuxChoosesTheFirstVariableThatNamesAFolder) {
    using Path = std::optional<std::filesystem::path>;
    struct Case {
        std::string name;
        std::optional<std::string> local, xdg, home;
        Path expected;
    };
    // Each case gives LOCALAPPDATA, XDG_DATA_HOME, HOME and the expected folder; {} leaves the
    // variable unset, while "" sets it to an empty string.
    const std::vector<Case> cases = {
        {"LOCALAPPDATA first", "/l", "/x", "/h", "/l"},
        {"then XDG_DATA_HOME", {}, "/x", "/h", "/x"},
        {"then HOME", {}, {}, "/h", "/h/.local/share"},
        {"an empty variable names no folder", "", "", "/h", "/h/.local/share"},
        {"none of them", {}, {}, {}, std::nullopt},
    };
    for (const auto &c : cases) {
        Environment env({{"LOCALAPPDATA", c.local}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}});
        EXPECT_EQ(local_app_data_folder(), c.expected) << c.name;
    }
}

TEST(LocalAppDataFolder, WithoutAFolderNothingIsLoadedOrSaved) {
    Environment env({{"LOCALAPPDATA", {}}, {"XDG_DATA_HOME", {}}, {"HOME", {}}});
    EXPECT_EQ(baseline_path(), std::nullopt);
    EXPECT_TRUE(load_disk_baseline().values.empty());
    DiskBaseline baseline{{0.0004}, true};
    // With no folder the save has nowhere to write, so the baseline must keep its dirty flag set.
    save_disk_baseline(baseline);
    EXPECT_TRUE(baseline.dirty);
}

TEST(LocalAppDataFolder, BaselineRoundTripThroughTheEnvironment) {
    const auto root =
        std::filesystem::temp_directory_path() / testing::unique_test_name("quorvane-baseline-env");
    std::filesystem::remove_all(root);
    Environment env({{"LOCALAPPDATA", root.string()}});
    EXPECT_EQ(baseline_path(), root / "Quorvane" / "disk-baseline.json");
    DiskBaseline baseline{{0.0004, 0.00123}, true};
    save_disk_baseline(baseline);
    EXPECT_EQ(load_disk_baseline().values, baseline.values);
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace quorvane
