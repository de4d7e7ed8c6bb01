#pragma once
// The helper executable's entry: the mode chosen by the command line.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

enum class HelperMode { Setup, Teardown, ProbePower, Service };

// The process's arguments, the program path included; an argument that is not valid text is
// empty.
std::vector<std::optional<std::string>> process_arguments();

// "--setup" over "--teardown" over "--probe-power", each a whole, exact argument anywhere in the
// list; otherwise service mode.
HelperMode choose_mode(std::span<const std::optional<std::string>> arguments);

// The process entry after the runtime start; returns the process exit code.
int helper_main();

} // namespace quorvane
