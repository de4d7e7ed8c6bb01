/*
 * Derives a process name from an image path, and builds and cleans the version-resource
 * FileDescription lookup; the three functions share no state.
 */
#include "processes/process_names.hpp"

#include "text/fields.hpp"
#include "text/unicode.hpp"

#include <cstdio>

namespace quorvane {

std::optional<std::string> process_name_from_path(std::string_view path) {
    // Either separator counts, so "C:\app/tool.exe" gives "tool".
    const std::size_t separator = path.find_last_of("\\/");
    std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    constexpr std::string_view suffix = ".exe";
    if (name.ends_with(suffix))
        name.remove_suffix(suffix.size());
    // A path ending in a separator, or one that is exactly ".exe", lands here.
    if (name.empty())
        return std::nullopt;
    return std::string(name);
}

std::string description_sub_block(std::uint16_t language, std::uint16_t code_page) {
    char digits[9];
    // Each value is at most 0xffff, so eight digits plus the NUL fit, e.g. 0x0409 and 0x04b0 give
    // "040904b0".
    std::snprintf(digits, sizeof digits, "%04x%04x", static_cast<unsigned>(language),
                  static_cast<unsigned>(code_page));
    return std::string("\\StringFileInfo\\") + digits + "\\FileDescription";
}

std::optional<std::string> clean_description(std::u16string_view units) {
    // Only trailing NULs go; any inside the value stay.
    while (!units.empty() && units.back() == u'\0')
        units.remove_suffix(1);
    const std::string decoded = text::decode_utf16_lossy(units);
    const std::string_view trimmed = text::trim_white_space(decoded);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace quorvane
