#include "regular_file.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <random>
#include <system_error>

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A name beside `fixed` that no other program can foresee, so that nothing can have been put
// there beforehand.
fs::path fresh_name(const fs::path &fixed, std::random_device &random) {
    const std::uint64_t suffix = (std::uint64_t{random()} << 32) | random();
    std::array<char, 17> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), suffix, 16).ptr;
    fs::path name = fixed;
    name += "-";
    name += std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()));
    return name;
}

} // namespace

bool replace_regular_file(const fs::path &path, std::string_view bytes) {
    fs::path temporary = path;
    temporary += ".tmp";
    auto written = write_new_file(temporary, bytes);
    if (written == NewFile::taken && remove_own_regular_file(temporary)) {
        written = write_new_file(temporary, bytes);
    }
    if (written == NewFile::taken) {
        // Only what another program planted holds the usual name; a fresh name meets something
        // only by chance, so a few tries outlast any bad luck.
        constexpr int fresh_names_tried = 4;
        std::random_device random;
        const fs::path fixed = temporary;
        for (int tried = 0; tried < fresh_names_tried && written == NewFile::taken; ++tried) {
            temporary = fresh_name(fixed, random);
            written = write_new_file(temporary, bytes);
        }
    }
    if (written != NewFile::written) {
        return false;
    }
    if (rename_over(temporary, path)) {
        return true;
    }
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
}

} // namespace quorvane
