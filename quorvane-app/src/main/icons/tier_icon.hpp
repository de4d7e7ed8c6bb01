#pragma once
// The tier-tinted icons of the tray and the window: white totem silhouettes built into the
// program, coloured by the tier.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "analysis_records.hpp"
#include "shell.hpp"

namespace quorvane {

using Rgb = std::array<std::uint8_t, 3>;

Rgb tier_colour(Tier tier);

// Replaces red, green and blue of every whole 4-byte pixel by floor(channel x colour / 255);
// alpha stays as it is.
void tint_pixels(std::span<std::uint8_t> rgba, Rgb colour);

// The small (32 x 32) or large (128 x 128) icon of the tier, tinted; absent when the built-in
// image does not decode.
std::optional<shell::Image> tier_icon(Tier tier, bool large);

// Decodes a PNG into 8-bit RGBA pixels; absent when it does not decode.
std::optional<shell::Image> decode_png(std::span<const std::uint8_t> png);

} // namespace quorvane
