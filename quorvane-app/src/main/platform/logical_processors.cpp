/*
 * Turns a system report of 0 processors into 1; other counts pass unchanged.
 */
#include "platform/logical_processors.hpp"

namespace quorvane {

std::uint32_t logical_processor_count(std::uint32_t reported) {
    return reported == 0 ? 1 : reported;
}

} // namespace quorvane
