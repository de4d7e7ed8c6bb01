#include "support/test_environment.hpp"

#include <atomic>
#include <fstream>
#include <sstream>

#include "support/child_process.hpp"

namespace quorvane::testing {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string> &value)
    : name_(std::move(name)), previous_(get_environment(name_)) {
    set_environment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { set_environment(name_, previous_); }

std::string unique_name(const std::string &stem) {
    static std::atomic<int> counter{0};
    return stem + "-" + std::to_string(current_process_id()) + "-" + std::to_string(++counter);
}

TemporaryFolder::TemporaryFolder(const std::string &stem)
    : path_(std::filesystem::temp_directory_path() / unique_name(stem)) {
    std::filesystem::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

FakeFramework::FakeFramework(const std::string &table, const char *library)
    : folder_("fake-framework"), program_files_("ProgramFiles", folder_.path().string()),
      program_files_x86_("ProgramFiles(x86)", std::nullopt),
      program_w6432_("ProgramW6432", std::nullopt),
      table_("QUORVANE_FAKE_PAWNIO", (folder_.path() / "registers.txt").string()),
      log_("QUORVANE_FAKE_PAWNIO_LOG", (folder_.path() / "calls.log").string()) {
    std::filesystem::create_directories(folder_.path() / "PawnIO");
    std::filesystem::copy_file(build_path(library != nullptr ? library : FAKE_PAWNIO_LIBRARY),
                               folder_.path() / "PawnIO" / "PawnIOLib.dll");
    write_table(table);
}

void FakeFramework::write_table(const std::string &table) const {
    write_file(folder_.path() / "registers.txt", table);
}

std::vector<std::string> FakeFramework::log() const {
    std::istringstream text(read_file(folder_.path() / "calls.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

NoFramework::NoFramework()
    : program_files_("ProgramFiles", std::nullopt),
      program_files_x86_("ProgramFiles(x86)", std::nullopt),
      program_w6432_("ProgramW6432", std::nullopt) {}

} // namespace quorvane::testing
