#pragma once
// Text that the system hands over (arguments, environment values), checked: text that is not
// valid is not taken, rather than repaired.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

bool is_valid_utf8(std::string_view bytes);

// UTF-16 to UTF-8; nothing when the input holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

} // namespace quorvane
