#pragma once
// The application's built-in settings, in one place: what the page's footer shows (the build
// fills them into the page, tools/fill_page_settings.cmake) and what the two link commands open.
// Keep each a plain text on one line: the build reads them from this file.

#include <string_view>

namespace quorvane::app_settings {

inline constexpr std::string_view product_name = "Quorvane";
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view identifier = "org.quorvane.desktop";
inline constexpr std::string_view maker_name = "Quorvane Project";
inline constexpr std::string_view repository_link = "https://quorvane.example/repository";
inline constexpr std::string_view contact_link = "mailto:hello@quorvane.example";

} // namespace quorvane::app_settings
