#pragma once
// The helper service as systemd, the service manager's stand-in on Linux, knows it: the unit, its
// file, and systemctl by its fixed place (the set-up runs as root with whatever PATH it was
// started with, so nothing is looked up there).

namespace quorvane {

inline constexpr const char *systemctl_program = "/usr/bin/systemctl";
inline constexpr const char *helper_unit_name = "quorvane-helper.service";
inline constexpr const char *helper_unit_path = "/etc/systemd/system/quorvane-helper.service";

} // namespace quorvane
