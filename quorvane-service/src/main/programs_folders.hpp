#pragma once
// The system's programs folders, as the system names them and never from the environment: what
// lies there is run or loaded with the system's rights (LocalSystem, root).

#include <filesystem>
#include <vector>

namespace quorvane {

// Where the installed copy goes: the known folder Program Files on Windows, /opt on Linux.
std::filesystem::path program_files_folder();

// Where the driver framework is looked for, in order: on Windows the known folders Program Files,
// Program Files (x86) and the 64-bit Program Files, each that the system names; on Linux /opt.
std::vector<std::filesystem::path> framework_programs_folders();

} // namespace quorvane
