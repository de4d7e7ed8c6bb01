// quorvane-app on Linux: the application on the GTK + WebKitGTK window shell.

#include <cstddef>
#include <span>
#include <vector>

#include "commands.hpp"
#include "gtk_shell.hpp"
#include "startup.hpp"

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

namespace {

std::vector<quorvane::shell::Asset> page_assets() {
    using namespace quorvane::embedded;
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

} // namespace

int main() {
    auto builder = quorvane::shell::make_gtk_builder();
    auto platform = quorvane::system_command_platform();
    return quorvane::run_app(*builder, page_assets(), platform, quorvane::system_workers(platform));
}
