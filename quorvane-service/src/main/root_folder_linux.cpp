/*
 * Opens, checks and writes root-owned folders and files by walking descriptors.
 * open_root_only_path starts at "/" and moves one component at a time through open_component; each
 * component is opened with O_NOFOLLOW and checked by root_only_folder before it becomes the parent
 * of the next. open_root_only_file reuses that walk for the parent folder and applies the same
 * ownership test to the file itself. write_new_in_folder and rename_in_folder work relative to a
 * folder descriptor, and replace_in_folder chains them so the target is only renamed over after
 * the new file was fully written and flushed.
 */
#include "root_folder.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "setup/installer_file.hpp"

namespace quorvane {
namespace {

constexpr uid_t root_user = 0;
constexpr mode_t made_folder_mode = 0755;
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `name` in `parent`, made first when it is missing and `create` asks for it; an
// empty descriptor when it is missing and may not be made.
std::optional<UniqueDescriptor> open_component(int parent, const std::string &name, bool create) {
    UniqueDescriptor next(openat(parent, name.c_str(), folder_flags));
    // A missing folder either ends the walk with an empty descriptor or is made. Any other open
    // failure, such as a link refused by O_NOFOLLOW, falls through to the check below and yields
    // nothing.
    if (!next && errno == ENOENT) {
        if (!create) {
            return UniqueDescriptor();
        }
        const bool made = mkdirat(parent, name.c_str(), made_folder_mode) == 0;
        // EEXIST means the folder appeared between the open and mkdirat. It is opened again and
        // must still pass the root-only check below.
        if (!made && errno != EEXIST) {
            return std::nullopt;
        }
        next.reset(openat(parent, name.c_str(), folder_flags));
        // The umask may have taken bits from the mode: said again on the new folder itself.
        if (made && next && fchmod(next.get(), made_folder_mode) != 0) {
            return std::nullopt;
        }
    }
    if (!next || !root_only_folder(next.get())) {
        return std::nullopt;
    }
    return next;
}

} // namespace

bool root_only_folder(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == root_user &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<UniqueDescriptor> open_root_only_path(const std::filesystem::path &folder,
                                                    bool create) {
    if (!folder.is_absolute()) {
        return std::nullopt;
    }
    UniqueDescriptor current(open("/", folder_flags));
    if (!current || !root_only_folder(current.get())) {
        return std::nullopt;
    }
    for (const std::filesystem::path &part : folder.relative_path()) {
        const std::string name = part.string();
        // Empty and "." parts are skipped, while ".." is refused so the walk can never climb back
        // above a folder already checked.
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            return std::nullopt;
        }
        std::optional<UniqueDescriptor> next = open_component(current.get(), name, create);
        // Both nothing and an empty descriptor are handed straight back, so a missing component
        // without `create` stops the walk at that point.
        if (!next || !*next) {
            return next;
        }
        current = std::move(*next);
    }
    return current;
}

std::expected<UniqueDescriptor, RootOnlyError>
open_root_only_file(const std::filesystem::path &path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(RootOnlyError::NotRootsAlone);
    }
    const std::optional<UniqueDescriptor> folder = open_root_only_path(path.parent_path(), false);
    if (!folder) {
        return std::unexpected(RootOnlyError::NotRootsAlone);
    }
    if (!*folder) {
        return std::unexpected(RootOnlyError::Missing);
    }
    // Without O_NONBLOCK a FIFO here would hold the open until someone writes to it.
    UniqueDescriptor file(
        openat(folder->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        // ENOENT means the file is missing. Any other failure, such as a link refused by
        // O_NOFOLLOW, counts as not root's alone.
        return std::unexpected(errno == ENOENT ? RootOnlyError::Missing
                                               : RootOnlyError::NotRootsAlone);
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != root_user ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::unexpected(RootOnlyError::NotRootsAlone);
    }
    return file;
}

bool write_new_in_folder(int folder, const std::string &name, mode_t mode,
                         std::span<const std::byte> bytes) {
    // Only root can have left it in a root-only folder.
    unlinkat(folder, name.c_str(), 0);
    UniqueDescriptor file(
        openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) {
        return false;
    }
    struct stat written_file {};
    // The mode given to openat is reduced by the umask, so fchmod states it again. The final size
    // must equal the byte count, so a short write fails the whole step.
    const bool written = fchmod(file.get(), mode) == 0 && write_all(file.get(), bytes) &&
                         fsync(file.get()) == 0 && fstat(file.get(), &written_file) == 0 &&
                         static_cast<std::size_t>(written_file.st_size) == bytes.size();
    // The close result counts too, and any failure unlinks the partly written file.
    const bool closed = close(file.release()) == 0;
    if (!written || !closed) {
        unlinkat(folder, name.c_str(), 0);
        return false;
    }
    return true;
}

bool rename_in_folder(int folder, const std::string &name, const std::string &target) {
    if (renameat(folder, name.c_str(), folder, target.c_str()) != 0) {
        unlinkat(folder, name.c_str(), 0);
        return false;
    }
    fsync(folder);
    return true;
}

bool replace_in_folder(int folder, const std::string &name, const std::string &target, mode_t mode,
                       std::span<const std::byte> bytes) {
    return write_new_in_folder(folder, name, mode, bytes) && rename_in_folder(folder, name, target);
}

} // namespace quorvane
