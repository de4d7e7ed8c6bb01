#pragma once
// The page's own origin: what a URI inside it names, and nothing for a URI elsewhere.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::shell {

// The path of a URI inside the origin ("https://host" and the URI "https://host/a.png?x" give
// "/a.png"), absent for a URI of any other origin, including one that merely starts alike
// ("https://host.example/", "https://host@example/").
std::optional<std::string> page_path(std::string_view uri, std::string_view origin);

} // namespace quorvane::shell
