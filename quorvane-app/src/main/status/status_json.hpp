#pragma once
// The JSON form of the status record that the page receives: keys in declared order, every key
// always present, no blanks, absent and non-finite values as null.

#include <string>

#include "status/status.hpp"

namespace quorvane {

std::string serialize_status(const Status &status);

} // namespace quorvane
