#include "fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace quorvane {
namespace {

// The code of every stop on an error the program cannot go on from.
constexpr int fatal_exit_code = 101;

} // namespace

void stop_program(std::string_view message) {
    report_fatal(message);
    std::exit(fatal_exit_code);
}

void stop_program_at_once(std::string_view message) {
    report_fatal(message);
    std::fflush(nullptr);
    std::_Exit(fatal_exit_code);
}

} // namespace quorvane
