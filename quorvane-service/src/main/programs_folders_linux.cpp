/*
 * Both lookups answer with the fixed folder /opt; nothing comes from the environment.
 */
#include "programs_folders.hpp"

namespace quorvane {
namespace {

constexpr const char *programs_folder = "/opt";

} // namespace

std::filesystem::path program_files_folder() { return programs_folder; }

std::vector<std::filesystem::path> framework_programs_folders() { return {programs_folder}; }

} // namespace quorvane
