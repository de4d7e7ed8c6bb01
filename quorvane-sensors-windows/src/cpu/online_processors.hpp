#pragma once
// The online processors as /sys/devices/system/cpu lists them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvane {

// A kernel CPU list such as "0-3,6,8-9", or nothing when malformed or implausibly long.
std::optional<std::vector<std::uint32_t>> parse_cpu_list(std::string_view text);

// The numbers of the online processors under ROOT/sys/devices/system/cpu.
std::optional<std::vector<std::uint32_t>> read_online_processors(const std::filesystem::path &root);

// ROOT/sys/devices/system/cpu
std::filesystem::path sysfs_cpu_folder(const std::filesystem::path &root);

} // namespace quorvane
