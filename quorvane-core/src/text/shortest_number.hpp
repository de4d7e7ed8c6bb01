#pragma once
// Numbers in the shortest form that reads back as the same value, as the status JSON and the disk
// baseline file write them.

#include <cstdint>
#include <string>

namespace quorvane::text {

// Whether a positive exponent is written with its sign ("1.25e+16") or without ("1.25e16"); a
// negative one always carries its minus. Both read the same in JSON.
enum class ExponentSign : std::uint8_t { minus_only, always };

// The shortest digits that read back at the value's own precision: plain from 1e-5 up to 1e16,
// with ".0" on whole values ("4.0", "0.0004"), exponent notation outside ("5e-6"). The value must
// be finite.
void append_shortest_number(std::string &out, double value, ExponentSign sign);
void append_shortest_number(std::string &out, float value, ExponentSign sign);

} // namespace quorvane::text
