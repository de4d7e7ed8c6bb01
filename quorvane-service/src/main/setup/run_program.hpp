#pragma once
// Running a system program and waiting for it, for the Linux stand-ins of the signature check
// and the service manager.

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The system programs the stand-ins call, by their fixed places: the set-up runs as root with
// whatever PATH it was started with, so nothing is looked up there.
inline constexpr const char *osslsigncode_program = "/usr/bin/osslsigncode";

// Runs the program (an absolute path; PATH is not searched) with the arguments, the fixed
// environment of the helper's modes, every signal at its default and none blocked, and its
// standard streams on /dev/null, and waits for it: its exit code, or nothing when it did not
// start or was ended by a signal.
std::optional<int> run_program(const std::vector<std::string> &arguments);

} // namespace quorvane
