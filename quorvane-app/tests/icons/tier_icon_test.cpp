/*
 * Checks the tier icon images, the tint helper and the PNG decoder against fixed expectations.
 * Each tier's small (32 px) and large (128 px) image may hold only fully opaque pixels in the tier
 * colour and fully transparent ones. An unknown tier value draws as Strained, and the large
 * figures grow broader and sit no higher from Easy to Strained. Images are read as RGBA rows, four
 * bytes per pixel with alpha last.
 */
#include <gtest/gtest.h>

#include <vector>

#include "icons/tier_icon.hpp"

namespace quorvane {
namespace {

TEST(TierIcon, EveryVisiblePixelTakesExactlyTheTierColour) {
    // One row per tier and size: large images are expected to be 128 pixels square and small ones
    // 32, in the same colour for both sizes.
    struct Case {
        Tier tier;
        bool large;
        std::uint32_t size;
        Rgb colour;
    };
    const std::vector<Case> cases{
        {Tier::Braced, false, 32, {210, 146, 28}},  {Tier::Easy, false, 32, {63, 158, 109}},
        {Tier::Strained, false, 32, {219, 83, 66}}, {Tier::Easy, true, 128, {63, 158, 109}},
        {Tier::Braced, true, 128, {210, 146, 28}},  {Tier::Strained, true, 128, {219, 83, 66}},
    };
    for (const Case &c : cases) {
        const auto icon = tier_icon(c.tier, c.large);
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->width, c.size);
        EXPECT_EQ(icon->height, c.size);
        // Four bytes per pixel, so a 32 px image holds 32 * 32 * 4 = 4096 bytes; asserting this
        // first keeps the loop below inside the buffer.
        ASSERT_EQ(icon->rgba.size(), std::size_t{c.size} * c.size * 4);
        std::size_t visible = 0;
        std::size_t transparent = 0;
        for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
            const std::uint8_t alpha = icon->rgba[i + 3];
            // Alpha is 0 or 255 and never blended, so every pixel falls into exactly one of the
            // two counts.
            ASSERT_TRUE(alpha == 0 || alpha == 255);
            if (alpha == 255) {
                ++visible;
                ASSERT_EQ(icon->rgba[i], c.colour[0]);
                ASSERT_EQ(icon->rgba[i + 1], c.colour[1]);
                ASSERT_EQ(icon->rgba[i + 2], c.colour[2]);
            } else {
                ++transparent;
            }
        }
        // Both counts above zero rule out an image that is all clear or all filled.
        EXPECT_GT(visible, 0U);
        EXPECT_GT(transparent, 0U);
    }
}

TEST(TierIcon, AnyOtherTierValueIsStrained) {
    // 7 names no tier, so the image must match Strained byte for byte.
    const auto icon = tier_icon(static_cast<Tier>(7), false);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->rgba, tier_icon(Tier::Strained, false)->rgba);
}

TEST(TierIcon, TheFigureStandsLowerAndBroaderFromEasyToStrained) {
    // Topmost visible row and widest visible row of each large image.
    auto shape = [](Tier tier) {
        const auto icon = tier_icon(tier, true);
        // top starts at height, so an image with no visible pixel would report a top past its last
        // row.
        std::uint32_t top = icon->height;
        std::uint32_t widest = 0;
        for (std::uint32_t y = 0; y < icon->height; ++y) {
            std::uint32_t left = icon->width;
            std::uint32_t right = 0;
            for (std::uint32_t x = 0; x < icon->width; ++x) {
                if (icon->rgba[(std::size_t{y} * icon->width + x) * 4 + 3] != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                }
            }
            // A row with no visible pixel leaves left at width and right at 0, so it adds no
            // width.
            if (right >= left && left < icon->width) {
                widest = std::max(widest, right - left + 1);
            }
        }
        return std::pair(top, widest);
    };
    const auto easy = shape(Tier::Easy);
    const auto braced = shape(Tier::Braced);
    const auto strained = shape(Tier::Strained);
    EXPECT_LT(easy.second, braced.second);
    EXPECT_LT(braced.second, strained.second);
    // A lower figure has a larger top row index, so top may only stay equal or grow from Easy to
    // Strained, while the widths must grow strictly.
    EXPECT_LE(easy.first, braced.first);
    EXPECT_LE(braced.first, strained.first);
}

TEST(TintPixels, FloorOfChannelTimesColourOver255) {
    std::vector<std::uint8_t> pixels{255, 128, 0, 200, 1, 254, 255, 0, 9, 9};
    // Each colour byte becomes floor(byte * 63 / 255): 1 gives 0 (0.25 floored) and 254 gives 62
    // (62.75 floored).
    tint_pixels(pixels, {63, 63, 63});
    // 255 -> 63, 128 -> 31 (31.6 floored), alpha kept; the trailing partial pixel is left alone.
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{63, 31, 0, 200, 0, 62, 63, 0, 9, 9}));
}

TEST(DecodePng, NotAPngIsAbsent) {
    const std::vector<std::uint8_t> junk{0x89, 'P', 'N', 'G', 0, 1, 2};
    // A seven-byte buffer and an empty one must both yield no image.
    EXPECT_FALSE(decode_png(junk).has_value());
    EXPECT_FALSE(decode_png({}).has_value());
}

} // namespace
} // namespace quorvane
