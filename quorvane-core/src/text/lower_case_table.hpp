#pragma once
// The generated Unicode tables behind lower_case (see tools/generate_lower_case_table.py).

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace quorvane::text {

// Code points first..last, every stride-th from first, lower-case to themselves plus delta.
struct LowerRun {
    char32_t first;
    char32_t last;
    std::uint8_t stride;
    std::int32_t delta;
};

// A code point whose lower-case form is more than one code point.
struct LowerSpecial {
    char32_t code_point;
    char32_t lower[3];
    std::uint8_t length;
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

// All four tables are sorted by code point and do not overlap.
extern const LowerRun lower_runs[];
extern const std::size_t lower_runs_size;
extern const LowerSpecial lower_specials[];
extern const std::size_t lower_specials_size;
extern const CodeRange cased_ranges[];
extern const std::size_t cased_ranges_size;
extern const CodeRange case_ignorable_ranges[];
extern const std::size_t case_ignorable_ranges_size;

} // namespace quorvane::text
