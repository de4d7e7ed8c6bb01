#pragma once
// A small file that another program may have put in our place: read only when it is a regular
// file no larger than a limit, and opened so that a FIFO or a device cannot block the reader;
// replaced through a new file of our own, so that nothing planted beside it is opened or
// followed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The file's bytes; absent when it cannot be opened or read, is not a regular file (a FIFO, a
// device, a folder; a link counts as what it leads to), or holds more than `limit` bytes.
std::optional<std::string> read_regular_file(const std::filesystem::path &path, std::size_t limit);

// Replaces the file with `bytes`, or leaves the old file whole and answers false. The bytes go
// into a new temporary file beside it, flushed to the disk and then renamed over it. The
// temporary name is the file's with ".tmp"; a regular file of ours there is what an interrupted
// save left and is removed first, while anything else there (a FIFO, a link, a folder, another
// user's file) is left alone and a fresh name with a random suffix serves instead.
bool replace_regular_file(const std::filesystem::path &path, std::string_view bytes);

// What became of a new file.
enum class NewFile {
    written,
    taken,  // something already has the name
    failed, // anything else; nothing is left under the name
};

// Writes `bytes` into a file created under a free name and flushes them to the disk: created
// exclusively, never through a link, never waiting on a FIFO, private to its owner (Linux: mode
// 0600; Windows: the folder's access list).
NewFile write_new_file(const std::filesystem::path &path, std::string_view bytes);

// Removes what has the name only when it is a regular file of this user's; whether it did.
bool remove_own_regular_file(const std::filesystem::path &path);

// Renames `from` over `to`, which is replaced whole (a link there is replaced, not followed).
bool rename_over(const std::filesystem::path &from, const std::filesystem::path &to);

} // namespace quorvane
