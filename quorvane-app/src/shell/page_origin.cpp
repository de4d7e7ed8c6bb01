/*
 * Gives a URI's path when it lies directly under the origin, with any query or fragment cut off.
 */
#include "page_origin.hpp"

namespace quorvane::shell {

std::optional<std::string> page_path(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin) || uri.substr(origin.size(), 1) != "/") {
        return std::nullopt;
    }
    std::string_view path = uri.substr(origin.size());
    return std::string(path.substr(0, path.find_first_of("?#")));
}

} // namespace quorvane::shell
