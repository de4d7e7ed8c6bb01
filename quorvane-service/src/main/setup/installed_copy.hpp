#pragma once
// The installed copy of the helper, which the service manager runs with the system's rights:
// its folder is checked before set-up changes anything, the copy is written as a new file beside
// the old one and renamed over it once the earlier service is stopped, and tear-down removes only
// what it has checked the same way.
//
// Linux: every folder from "/" to the copy must be a real folder (no link) owned by root that no
// one else may write; missing ones are made 0755 whatever the umask. Windows: Program Files
// already carries a protected access list, so no folder on the way and no earlier copy may be a
// reparse point (a link or junction).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace quorvane {

// The whole file, as the copy is made of it; nothing when it cannot be read.
std::optional<std::vector<std::byte>> read_program(const std::filesystem::path &path);

// Whether the folder may hold the installed copy as it stands now; nothing is changed.
bool installed_folder_trusted(const std::filesystem::path &folder);

// Writes the source's bytes into a new file beside the target (".quorvane-service.new" on Linux,
// "quorvane-service.exe.new" on Windows), created exclusively without following a link (mode
// 0755 on Linux), flushed and checked to hold all the bytes; missing folders are made. Nothing
// else changes: an earlier copy stays as it is. False when the folder cannot be trusted or a step
// fails; the new file is gone again then.
bool stage_helper_copy(const std::filesystem::path &source, const std::filesystem::path &target);

// Renames the new file that stage_helper_copy wrote over the target, where the folder is still
// trusted. False when that fails (on Windows also while the old copy runs); the new file is gone
// again then.
bool place_staged_copy(const std::filesystem::path &target);

// Removes the copy and a new file left beside it, each when it is a regular file in a trusted
// folder, then the folder when that is left empty; anything else stays.
void remove_helper_copy(const std::filesystem::path &target);

} // namespace quorvane
