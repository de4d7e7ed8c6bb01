/*
 * Checks page_path against a table of URIs. A URI yields a path only when it is the exact origin
 * followed by a slash. The path is cut before the first query or fragment mark. A bare origin, a
 * longer host, user info, a port, another scheme, an embedded origin, about:blank or an empty
 * string all yield none.
 */
#include <gtest/gtest.h>

#include "page_origin.hpp"

namespace quorvane::shell {
namespace {

// The gate of every navigation, served asset and page message: only the page's own origin.
TEST(PagePath, OnlyTheOwnOriginHasPaths) {
    constexpr std::string_view origin = "https://quorvane.localhost";
    struct Case {
        std::string uri;
        std::optional<std::string> path;
    };
    // The cut falls at whichever of ? or # comes first: in "/a#b?c" the # comes first, so the path
    // is "/a".
    const std::vector<Case> cases{
        {"https://quorvane.localhost/index.html", "/index.html"},
        {"https://quorvane.localhost/", "/"},
        {"https://quorvane.localhost/totem-easy-128.png?v=2#top", "/totem-easy-128.png"},
        {"https://quorvane.localhost/a#b?c", "/a"},
        {"https://quorvane.localhost", std::nullopt},
        {"https://quorvane.localhost.example.com/index.html", std::nullopt},
        {"https://quorvane.localhost@example.com/index.html", std::nullopt},
        {"https://quorvane.localhost:8080/index.html", std::nullopt},
        {"http://quorvane.localhost/index.html", std::nullopt},
        {"https://example.com/https://quorvane.localhost/", std::nullopt},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(page_path(c.uri, origin), c.path) << c.uri;
    }
}

} // namespace
} // namespace quorvane::shell
