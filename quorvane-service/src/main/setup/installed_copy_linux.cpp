#include "setup/installed_copy.hpp"

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "root_folder.hpp"

namespace quorvane {
namespace {

constexpr mode_t program_mode = 0755;
constexpr const char *new_copy_suffix = ".new";

// Built in place: g++ 12 at -O3 warns a false -Wrestrict inside a chain of operator+.
std::string new_copy_name(const std::filesystem::path &target) {
    std::string name = target.filename().string();
    name.insert(0, 1, '.');
    name += new_copy_suffix;
    return name;
}

// Removes the entry when it is a regular file; a link or anything else stays.
void remove_regular_file(int folder, const std::string &name) {
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
        unlinkat(folder, name.c_str(), 0);
    }
}

} // namespace

bool installed_folder_trusted(const std::filesystem::path &folder) {
    return open_root_only_path(folder, false).has_value();
}

bool stage_helper_copy(const std::filesystem::path &source, const std::filesystem::path &target) {
    const std::optional<std::vector<std::byte>> bytes = read_program(source);
    if (!bytes) {
        return false;
    }
    const std::optional<UniqueDescriptor> folder = open_root_only_path(target.parent_path(), true);
    return folder && *folder &&
           write_new_in_folder(folder->get(), new_copy_name(target), program_mode, *bytes);
}

bool place_staged_copy(const std::filesystem::path &target) {
    const std::optional<UniqueDescriptor> folder = open_root_only_path(target.parent_path(), false);
    return folder && *folder &&
           rename_in_folder(folder->get(), new_copy_name(target), target.filename().string());
}

void remove_helper_copy(const std::filesystem::path &target) {
    const std::filesystem::path folder = target.parent_path();
    const std::optional<UniqueDescriptor> parent = open_root_only_path(folder.parent_path(), false);
    if (!parent || !*parent) {
        return;
    }
    const std::string folder_name = folder.filename().string();
    const UniqueDescriptor opened(openat(parent->get(), folder_name.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened || !root_only_folder(opened.get())) {
        return;
    }
    remove_regular_file(opened.get(), target.filename().string());
    remove_regular_file(opened.get(), new_copy_name(target));
    // Succeeds only when nothing else is left in it; a link at its name is never a folder.
    unlinkat(parent->get(), folder_name.c_str(), AT_REMOVEDIR);
}

} // namespace quorvane
