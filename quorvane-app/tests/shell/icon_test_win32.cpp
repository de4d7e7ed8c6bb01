/*
 * Tests icon_from_image on Windows. Images that are empty, oversized, or whose byte count is not
 * width × height × 4 yield no icon. For a valid RGBA image, the icon's colour bitmap is read back
 * through GetDIBits and must hold each pixel with red and blue swapped and alpha unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "icon_win32.hpp"

namespace quorvane::shell {
namespace {

TEST(IconFromImage, RefusesImagesThatAreNotWholePixels) {
    struct Case {
        const char *name;
        Image image;
    };
    // A 2 × 2 image needs exactly 2 × 2 × 4 = 16 bytes, so 15 and 17 are both refused; the
    // 4096-wide image is refused even though its byte count matches.
    const std::vector<Case> cases{
        {"empty", Image{}},
        {"no height", Image{4, 0, {}}},
        {"too few bytes", Image{2, 2, std::vector<std::uint8_t>(15)}},
        {"too many bytes", Image{2, 2, std::vector<std::uint8_t>(17)}},
        {"larger than any icon", Image{4096, 1, std::vector<std::uint8_t>(4096 * 4)}},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(icon_from_image(c.image)) << c.name;
    }
}

// Windows keeps icon pixels as BGRA: the red and blue channels must trade places, alpha stays.
TEST(IconFromImage, KeepsEveryPixelsColourAndAlpha) {
    const Image image{2, 1, {250, 10, 20, 255, /**/ 1, 2, 200, 128}};
    UniqueIcon icon = icon_from_image(image);
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon.get(), &info));
    BITMAPINFO query{};
    query.bmiHeader.biSize = sizeof query.bmiHeader;
    query.bmiHeader.biWidth = 2;
    // A negative height asks for a top-down bitmap, so the one row read is the image's first row.
    query.bmiHeader.biHeight = -1;
    query.bmiHeader.biPlanes = 1;
    query.bmiHeader.biBitCount = 32;
    query.bmiHeader.biCompression = BI_RGB;
    std::uint8_t bgra[8] = {};
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, 1, bgra, &query, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    ASSERT_EQ(rows, 1);
    // The first pixel, RGBA 250, 10, 20, 255, reads back as 20, 10, 250, 255; the second, 1, 2,
    // 200, 128, as 200, 2, 1, 128.
    const std::vector<std::uint8_t> expected{20, 10, 250, 255, /**/ 200, 2, 1, 128};
    EXPECT_EQ(std::vector<std::uint8_t>(bgra, bgra + 8), expected);
}

} // namespace
} // namespace quorvane::shell
