#include "page_assets.hpp"

#include <cstddef>
#include <span>

namespace quorvane::embedded {
extern const unsigned char page_index_html[];
extern const std::size_t page_index_html_size;
extern const unsigned char page_totem_easy_128_png[];
extern const std::size_t page_totem_easy_128_png_size;
extern const unsigned char page_totem_braced_128_png[];
extern const std::size_t page_totem_braced_128_png_size;
extern const unsigned char page_totem_strained_128_png[];
extern const std::size_t page_totem_strained_128_png_size;
} // namespace quorvane::embedded

namespace quorvane {

std::vector<shell::Asset> page_assets() {
    using namespace embedded;
    return {
        {"/index.html", "text/html; charset=utf-8",
         std::span(page_index_html, page_index_html_size)},
        {"/totem-easy-128.png", "image/png",
         std::span(page_totem_easy_128_png, page_totem_easy_128_png_size)},
        {"/totem-braced-128.png", "image/png",
         std::span(page_totem_braced_128_png, page_totem_braced_128_png_size)},
        {"/totem-strained-128.png", "image/png",
         std::span(page_totem_strained_128_png, page_totem_strained_128_png_size)},
    };
}

} // namespace quorvane
