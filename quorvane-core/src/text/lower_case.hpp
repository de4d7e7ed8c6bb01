#pragma once
// Full Unicode lower-casing of UTF-8 text, for comparing names without regard to letter case.

#include <string>
#include <string_view>

namespace quorvane::text {

// The full lower-case form: multi-character mappings and the final-sigma rule included. Bytes
// that are not valid UTF-8 become U+FFFD, so two spellings of one broken name still compare
// equal.
std::string lower_case(std::string_view utf8);

} // namespace quorvane::text
