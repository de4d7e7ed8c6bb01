/*
 * Reads a whole file in binary into a byte vector, or gives nothing when it cannot be opened or
 * reading fails.
 */
#include "setup/installed_copy.hpp"

#include <fstream>
#include <iterator>

namespace quorvane {

std::optional<std::vector<std::byte>> read_program(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::vector<char> text((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    // Only bad() marks a failure; reaching the end is the normal stop.
    if (in.bad()) {
        return std::nullopt;
    }
    const auto *first = reinterpret_cast<const std::byte *>(text.data());
    return std::vector<std::byte>(first, first + text.size());
}

} // namespace quorvane
