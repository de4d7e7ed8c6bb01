#pragma once
// The user's local application data folder.

#include <filesystem>
#include <optional>

namespace quorvane {

// Windows: LOCALAPPDATA. Linux: LOCALAPPDATA when set, else XDG_DATA_HOME, else
// HOME/.local/share. Nothing when none of them names a folder; an empty variable names none.
std::optional<std::filesystem::path> local_app_data_folder();

} // namespace quorvane
