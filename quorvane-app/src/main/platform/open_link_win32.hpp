#pragma once
// The Windows backend's start of "explorer" with a link, for its tests.

#include <string>
#include <string_view>

namespace quorvane {

// The program that CreateProcessW starts, by its full path, and its command line.
struct ExplorerStart {
    std::wstring program;
    std::wstring command_line;
};

// explorer.exe in windows_folder, with the link quoted as its one argument.
ExplorerStart explorer_start(std::wstring_view windows_folder, std::string_view link);

} // namespace quorvane
