#pragma once
// The pid file through which the helper service reports that it runs (the Linux stand-in of the
// service manager's running state).

#include <optional>
#include <string_view>

namespace quorvane {

// The folder that the unit's RuntimeDirectory= gives the helper, and the pid file's name in it.
inline constexpr const char *helper_pid_folder = "/run/quorvane";
inline constexpr const char *helper_pid_file_name = "helper.pid";

// The process id that the file's text names: decimal digits, optionally followed by a line end;
// anything else, zero or a number beyond the range of process ids names nothing.
std::optional<int> parse_helper_pid(std::string_view text);

} // namespace quorvane
