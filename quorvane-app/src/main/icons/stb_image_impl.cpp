/*
 * Decodes PNG bytes with stb_image, asking for four channels, and copies the pixels into an owned
 * shell::Image before freeing stb's buffer.
 */
#include <climits>
#include <cstring>

#include "icons/stb_image_decode.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace quorvane {

std::optional<shell::Image> decode_png_rgba(std::span<const std::uint8_t> png) {
    // stb takes the length as an int, so empty input, or input longer than INT_MAX, is refused
    // before the call.
    if (png.empty() || png.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc *pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width,
                                            &height, &channels, 4);
    if (pixels == nullptr) {
        return std::nullopt;
    }
    shell::Image image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    // The copy is four bytes a pixel whatever the file held, since 4 channels were asked for; a 32
    // x 32 image copies 4096 bytes.
    image.rgba.assign(pixels, pixels + std::size_t{image.width} * image.height * 4);
    stbi_image_free(pixels);
    return image;
}

} // namespace quorvane
