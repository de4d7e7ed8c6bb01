/*
 * Makes a fresh, empty folder for each object, named from the stem, a process-wide count and the
 * process id. The destructor removes the folder and its contents and ignores errors.
 */
#include "support/scratch_folder.hpp"

#include <atomic>

#include "support/test_tools.hpp"

namespace quorvane::testing {

ScratchFolder::ScratchFolder(const std::string &stem) {
    static std::atomic<int> made{0};
    path_ = std::filesystem::temp_directory_path() /
            unique_test_name(stem + "-" + std::to_string(made++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace quorvane::testing
