#pragma once
// The number forms and the "{}" placeholders of the analysis's sentences (no <format> here).

#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvane::text {

// Replaces each "{}" of pattern, in order, with the next value; spare placeholders stay as they
// are and spare values are dropped.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// Fixed-point with exactly one digit after the point (28.07 reads 28.1).
std::string one_decimal(float value);

// Rounded to the nearest whole number, without a point (97.4 reads 97).
std::string whole(float value);

} // namespace quorvane::text
