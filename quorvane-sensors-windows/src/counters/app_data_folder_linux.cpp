/*
 * Picks the data folder from the environment, trying LOCALAPPDATA, then XDG_DATA_HOME, then HOME
 * with .local/share appended.
 */
#include "app_data_folder.hpp"

#include <cstdlib>
#include <string_view>

namespace quorvane {
namespace {

std::optional<std::filesystem::path> variable(const char *name) {
    const char *value = std::getenv(name);
    // An empty value counts as unset, so the next variable is tried.
    if (value == nullptr || std::string_view(value).empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

} // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
    if (auto folder = variable("LOCALAPPDATA")) {
        return folder;
    }
    if (auto folder = variable("XDG_DATA_HOME")) {
        return folder;
    }
    if (auto home = variable("HOME")) {
        return *home / ".local" / "share";
    }
    return std::nullopt;
}

} // namespace quorvane
