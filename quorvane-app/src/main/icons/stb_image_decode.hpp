#pragma once
// The PNG decoder (stb_image), kept behind one function so that its header stays in one file.

#include <cstdint>
#include <optional>
#include <span>

#include "shell.hpp"

namespace quorvane {

std::optional<shell::Image> decode_png_rgba(std::span<const std::uint8_t> png);

} // namespace quorvane
