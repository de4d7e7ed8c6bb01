#pragma once
// Whole small files (/proc, /sys, the baseline file) read as text.

#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "text/fields.hpp"

namespace quorvane {

// The file's bytes, or nothing when it cannot be opened or read. Files of the kernel's
// pseudo file systems report no size, so this reads until the end instead of trusting one.
std::optional<std::string> read_text_file(const std::filesystem::path &path);

// A whole field as a number; a floating one must also be finite.
template <typename T> std::optional<T> parse_whole(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    return value;
}

// The first line of a /sys attribute such as "2600000\n", without surrounding blanks, as a
// number.
template <typename T> std::optional<T> read_number(const std::filesystem::path &path) {
    const auto text = read_text_file(path);
    if (!text) {
        return std::nullopt;
    }
    std::string_view line(*text);
    line = text::trim_end(text::trim_start(line.substr(0, line.find('\n')), " \t"), " \t\r");
    return parse_whole<T>(line);
}

} // namespace quorvane
