#pragma once
// The probe's report goes out byte for byte: a line feed stays a line feed on every system.

#include <string_view>

namespace quorvane {

void write_standard_output(std::string_view text);

} // namespace quorvane
