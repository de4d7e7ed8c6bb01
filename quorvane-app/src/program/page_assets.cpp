/*
 * Lists the four embedded page assets, each with the path the shell serves it at and its content
 * type. Each span views an embedded byte array over its stated size, which the asset table
 * decompresses when that path is requested.
 */
#include "page_assets.hpp"

#include <span>

#include "embedded/page_index_html.hpp"
#include "embedded/page_totem_braced_128_png.hpp"
#include "embedded/page_totem_easy_128_png.hpp"
#include "embedded/page_totem_strained_128_png.hpp"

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
