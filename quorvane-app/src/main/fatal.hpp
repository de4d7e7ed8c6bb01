#pragma once
// Stopping the program on an error it cannot go on from.

#include <string_view>

namespace quorvane {

// Tells the message where the user sees it (the error stream, or on Windows a message box when
// the program has no error stream, as when Explorer starts it) and ends the process with exit
// code 101.
[[noreturn]] void stop_program(std::string_view message);

// Tells the message as stop_program does and ends the process with the same code at once,
// without the destructors and exit handlers that a thread still running could race.
[[noreturn]] void stop_program_at_once(std::string_view message);

// Tells the message as stop_program does, without ending the process.
void report_fatal(std::string_view message);

} // namespace quorvane
