#include "fatal.hpp"

#include <cstdlib>

namespace quorvane {

void stop_program(std::string_view message) {
    report_fatal(message);
    std::exit(101);
}

} // namespace quorvane
