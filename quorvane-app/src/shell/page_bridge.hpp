#pragma once
// The script that the shell injects at document start of every page: the page's call object and
// the drag regions.

#include <string_view>

namespace quorvane::shell {

// Name of the script-message channel between the page and the shell.
inline constexpr std::string_view bridge_channel = "quorvane";

// Defines window.quorvane.invoke(name, args) -> Promise (resolved with the command's JSON answer,
// rejected with its error text) and starts a window drag on a primary-button press inside a
// drag region: the attribute data-drag-region without a value covers the element itself only,
// the value "deep" the element and everything inside it except a clickable element that has no
// attribute of its own.
extern const std::string_view page_bridge_script;

} // namespace quorvane::shell
