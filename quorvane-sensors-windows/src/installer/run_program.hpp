#pragma once
// Running a system program and waiting for it, for the Linux stand-ins of the signature check
// and the service manager.

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// Runs the program (searched on PATH) with the arguments, its standard streams on /dev/null, and
// waits for it: its exit code, or nothing when it did not start or was ended by a signal.
std::optional<int> run_program(const std::vector<std::string> &arguments);

} // namespace quorvane
