#pragma once
// A small file that another program may have put in our place: read only when it is a regular
// file no larger than a limit, and opened so that a FIFO or a device cannot block the reader.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// The file's bytes; absent when it cannot be opened or read, is not a regular file (a FIFO, a
// device, a folder; a link counts as what it leads to), or holds more than `limit` bytes.
std::optional<std::string> read_regular_file(const std::filesystem::path &path, std::size_t limit);

} // namespace quorvane
