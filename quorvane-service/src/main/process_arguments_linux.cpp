/*
 * Reads the process's own arguments from /proc/self/cmdline, where a NUL ends each one. Each
 * argument is kept as text when it is valid UTF-8, and otherwise as an empty optional. A file that
 * cannot be read gives no arguments.
 */
#include <fstream>
#include <iterator>

#include "helper_main.hpp"
#include "text/unicode.hpp"

namespace quorvane {

std::vector<std::optional<std::string>> process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::optional<std::string>> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        std::string argument = all.substr(start, end - start);
        if (text::is_valid_utf8(argument)) {
            arguments.emplace_back(std::move(argument));
        } else {
            arguments.emplace_back(std::nullopt);
        }
        // Steps past the NUL, so a final NUL ends the loop without adding an extra empty argument:
        // "a\0b\0" gives "a" and "b".
        start = end + 1;
    }
    return arguments;
}

} // namespace quorvane
