#pragma once
// Whole small files (/proc, /sys, the baseline file) read as text.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// The file's bytes, or nothing when it cannot be opened or read. Files of the kernel's
// pseudo file systems report no size, so this reads until the end instead of trusting one.
std::optional<std::string> read_text_file(const std::filesystem::path &path);

} // namespace quorvane
