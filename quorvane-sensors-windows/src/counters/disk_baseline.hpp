#pragma once
// The file the learned quiet disk latency persists in between runs.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pressure/disk_saturation.hpp"

namespace quorvane {

// The most of the file that is read: 512 numbers in their longest form take about 13 KiB, so a
// larger file is not one this program wrote.
inline constexpr std::size_t disk_baseline_file_limit = 64 * 1024;

// LOCALAPPDATA/Quorvane/disk-baseline.json, or nothing without the folder.
std::optional<std::filesystem::path> baseline_path();

// The file's values: a JSON array of numbers, keeping the finite ones above 0 and the last 512
// of those. Any other text gives no values.
std::vector<double> parse_disk_baseline(std::string_view text);

// The compact text the file holds, such as [0.0004,0.00123].
std::string disk_baseline_text(const std::vector<double> &values);

// One value in shortest round-trip form: plain from 1e-5 up to 1e16 ("4.0", "0.0004"),
// exponent notation otherwise ("5e-6", "1.25e+16").
std::string baseline_number(double value);

// The baseline in the file; a missing or unreadable file is an empty baseline, and so is one that
// is not a regular file or is larger than the limit.
DiskBaseline load_disk_baseline(const std::optional<std::filesystem::path> &path);
DiskBaseline load_disk_baseline();

// Writes a dirty baseline and clears `dirty` on success; a failure keeps it set.
void save_disk_baseline(DiskBaseline &baseline, const std::optional<std::filesystem::path> &path);
void save_disk_baseline(DiskBaseline &baseline);

} // namespace quorvane
