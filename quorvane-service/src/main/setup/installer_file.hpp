#pragma once
// Where the elevated set-up keeps the downloaded installer: a new folder that only it can write,
// and the file created there exclusively and held open from its writing through the check and
// the run, so that no other process can plant, swap or alter it in between.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "handles/platform_file.hpp"

namespace quorvane {

// A file handle of the platform, closed when dropped.
using HeldFile = UniquePlatformFile;

// A new folder under parent that only this process (its user; elevated on Windows: SYSTEM and
// the token's owner) can write; nothing when it cannot be made.
std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path &parent);

// Creates the file exclusively (anything already at the path, a link included, fails it), writes
// the bytes, and keeps it open for reading; on Windows others may then read it but neither write,
// rename nor delete it while it is held.
std::optional<HeldFile> write_held_file(const std::filesystem::path &path,
                                        std::span<const std::byte> bytes);

} // namespace quorvane
