/*
 * Writes the fatal message as one line to the error stream and flushes it.
 */
#include "fatal.hpp"

#include <cstdio>

namespace quorvane {

void report_fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

} // namespace quorvane
