/*
 * Turns an RGBA pixel buffer into a Windows icon held by a UniqueIcon. After a size check, it
 * makes a top-down 32-bit DIB section, fills it with the pixels in blue-green-red-alpha order and
 * pairs it with a monochrome mask for CreateIconIndirect. BitmapDeleter deletes both bitmaps on
 * return, since the icon keeps its own copies.
 */
#include "icon_win32.hpp"

#include <cstdint>

namespace quorvane::shell {
namespace {

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

constexpr LONG largest_side = 1024;

} // namespace

UniqueIcon icon_from_image(const Image &image) {
    // Width and height are bounded before the product, so the length compared is at most 1024 ×
    // 1024 × 4 bytes; a 16 × 16 image needs exactly 1024.
    if (image.width == 0 || image.height == 0 || image.width > largest_side ||
        image.height > largest_side ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4) {
        return nullptr;
    }
    const auto width = static_cast<LONG>(image.width);
    const auto height = static_cast<LONG>(image.height);
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    header.bV5Height = -height; // top-down rows, as the image holds them
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void *bits = nullptr;
    HDC screen = GetDC(nullptr);
    UniqueBitmap color(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO *>(&header),
                                        DIB_RGB_COLORS, &bits, nullptr, 0));
    ReleaseDC(nullptr, screen);
    if (!color || bits == nullptr) {
        return nullptr;
    }
    auto *out = static_cast<std::uint8_t *>(bits);
    // A pixel R,G,B,A = 10,20,30,255 is stored as 30,20,10,255, which the masks read as the
    // little-endian word 0xFF0A141E.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        out[i] = image.rgba[i + 2]; // blue
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i]; // red
        out[i + 3] = image.rgba[i + 3];
    }
    // The mask is unused for a 32-bit colour bitmap with alpha, but CreateIconIndirect needs one.
    UniqueBitmap mask(CreateBitmap(width, height, 1, 1, nullptr));
    if (!mask) {
        return nullptr;
    }
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color.get();
    info.hbmMask = mask.get();
    return UniqueIcon(CreateIconIndirect(&info));
}

} // namespace quorvane::shell
