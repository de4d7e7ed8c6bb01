#pragma once
// Folders that only root may change, as the helper's root modes need them on Linux: the installed
// copy's folders and the pid file's folder. A folder is opened and checked through its own
// descriptor, and everything in it is then reached relative to that descriptor, so no one can
// swap a link or another folder in between the check and the use.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <sys/types.h>

#include "handles/handle_traits_linux.hpp"

namespace quorvane {

// Whether the open descriptor is a folder owned by root that no one else (group or others) may
// write.
bool root_only_folder(int fd);

// Opens the folder at an absolute path one component at a time from "/", never through a link,
// each component a root-only folder. With `create`, a missing folder is made with mode 0755
// whatever the umask; without it, a missing folder ends the walk with an empty descriptor (what
// exists so far is root's). Nothing when a component is not a root-only folder, or is a link.
std::optional<UniqueDescriptor> open_root_only_path(const std::filesystem::path &folder,
                                                    bool create);

enum class RootOnlyError : std::uint8_t {
    Missing,      // the file or a folder on its way does not exist
    NotRootsAlone // a link, something other than a folder or a regular file, or not root's alone
};

// Opens the file at an absolute path for reading when every folder from "/" to it is a root-only
// folder, reached without following a link, and the file itself, opened without following a
// link and checked through that descriptor, is a regular file owned by root that no one else
// may write.
std::expected<UniqueDescriptor, RootOnlyError>
open_root_only_file(const std::filesystem::path &path);

// Writes the bytes into a new file `name` in the folder: created exclusively without following
// a link (one that an interrupted run left is removed first), mode set after the umask, written,
// flushed and checked to hold all the bytes. The new file is gone again when any step fails.
bool write_new_in_folder(int folder, const std::string &name, mode_t mode,
                         std::span<const std::byte> bytes);

// Renames `name` over `target` in the same folder and flushes the folder; `name` is gone again
// when the rename fails.
bool rename_in_folder(int folder, const std::string &name, const std::string &target);

// A new file written as `write_new_in_folder` writes it, then renamed over `target`.
bool replace_in_folder(int folder, const std::string &name, const std::string &target, mode_t mode,
                       std::span<const std::byte> bytes);

} // namespace quorvane
