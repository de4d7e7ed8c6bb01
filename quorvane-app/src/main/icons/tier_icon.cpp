/*
 * Builds each tier's icon by picking the built-in 32 or 128 pixel PNG, decoding it to RGBA and
 * multiplying its colour channels by the tier's colour.
 */
#include "icons/tier_icon.hpp"

#include <cstddef>
#include <limits>

#include "embedded/totem_braced_128.hpp"
#include "embedded/totem_braced_32.hpp"
#include "embedded/totem_easy_128.hpp"
#include "embedded/totem_easy_32.hpp"
#include "embedded/totem_strained_128.hpp"
#include "embedded/totem_strained_32.hpp"
#include "icons/stb_image_decode.hpp"

namespace quorvane {
namespace {

std::span<const std::uint8_t> tier_png(Tier tier, bool large) {
    using namespace embedded;
    // Any tier value that is not Easy or Braced falls through to the Strained images.
    switch (tier) {
    case Tier::Easy:
        return large ? std::span(totem_easy_128, totem_easy_128_size)
                     : std::span(totem_easy_32, totem_easy_32_size);
    case Tier::Braced:
        return large ? std::span(totem_braced_128, totem_braced_128_size)
                     : std::span(totem_braced_32, totem_braced_32_size);
    case Tier::Strained: break;
    }
    return large ? std::span(totem_strained_128, totem_strained_128_size)
                 : std::span(totem_strained_32, totem_strained_32_size);
}

} // namespace

Rgb tier_colour(Tier tier) {
    switch (tier) {
    case Tier::Easy: return {63, 158, 109};
    case Tier::Braced: return {210, 146, 28};
    case Tier::Strained: break;
    }
    // Strained and any unlisted value share this colour.
    return {219, 83, 66};
}

void tint_pixels(std::span<std::uint8_t> rgba, Rgb colour) {
    // Rounded down to whole pixels, so the bytes of a trailing partial pixel are left alone; 10
    // bytes tint only the first 8.
    const std::size_t whole = rgba.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Widened to unsigned so the product cannot wrap: channel 200 with colour 63 gives
            // 12600 / 255 = 49.
            rgba[i + c] = static_cast<std::uint8_t>(unsigned{rgba[i + c]} * colour[c] / 255);
        }
    }
}

std::optional<shell::Image> decode_png(std::span<const std::uint8_t> png) {
    return decode_png_rgba(png);
}

std::optional<shell::Image> tier_icon(Tier tier, bool large) {
    auto image = decode_png(tier_png(tier, large));
    if (!image) {
        return std::nullopt;
    }
    tint_pixels(image->rgba, tier_colour(tier));
    return image;
}

} // namespace quorvane
