#pragma once
// Stopping the program on an error it cannot go on from.

#include <string_view>

namespace quorvane {

// Writes the message as one line to the error stream and ends the process with exit code 101.
[[noreturn]] void stop_program(std::string_view message);

} // namespace quorvane
