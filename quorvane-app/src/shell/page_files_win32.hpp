#pragma once
// The page's files on Windows: every request of the page view at the page's own origin is
// answered from the embedded assets through WebResourceRequested, so none goes to the network.

#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

#include <WebView2.h>

#include "asset_server.hpp"

namespace quorvane::shell {

inline constexpr std::string_view page_origin = "https://quorvane.localhost";

// The path of a URI of the page's own origin; absent for any other.
std::optional<std::string> own_path(std::string_view uri);

// Asks the view for every request at the page's origin.
HRESULT filter_page_files(ICoreWebView2 &view);

// Answers one request: the asset with the page's policy, a 404 for a path that has none, and a
// bare 500 when the answer itself cannot be made.
HRESULT serve_page_file(ICoreWebView2Environment &environment, const AssetTable &assets,
                        ICoreWebView2WebResourceRequestedEventArgs *args);

} // namespace quorvane::shell
