#pragma once
// Hands a link to the system shell, without waiting for it.

#include <expected>
#include <string>
#include <string_view>

namespace quorvane {

// Starts the shell program with the link as its one argument; the error is the operating
// system's description of a failed start.
std::expected<void, std::string> open_link(std::string_view link);

} // namespace quorvane
