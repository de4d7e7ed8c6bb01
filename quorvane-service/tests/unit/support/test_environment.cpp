/*
 * Provides scoped helpers for the helper's tests. ScopedEnvironment saves a variable's previous
 * value and puts it back, or removes it, when destroyed. TemporaryFolder makes a folder named by
 * unique_name and removes it with its contents. FakeFramework and NoFramework both empty every
 * framework folder first, and FakeFramework does so again at the end. Between those clears,
 * FakeFramework installs the fake library and register table and reads back the call log from the
 * same folder.
 */
#include "support/test_environment.hpp"

#include <atomic>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "programs_folders.hpp"
#include "support/child_process.hpp"

namespace quorvane::testing {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string> &value)
    : name_(std::move(name)), previous_(get_environment(name_)) {
    set_environment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { set_environment(name_, previous_); }

std::string unique_name(const std::string &stem) {
    static std::atomic<int> counter{0};
    // The process id separates concurrent test processes, and the shared atomic counter separates
    // calls within one. For example, stem "download" in process 4242 gives "download-4242-1", then
    // "download-4242-2".
    return stem + "-" + std::to_string(current_process_id()) + "-" + std::to_string(++counter);
}

TemporaryFolder::TemporaryFolder(const std::string &stem)
    : path_(std::filesystem::temp_directory_path() / unique_name(stem)) {
    std::filesystem::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path &path, const std::string &text) {
    // Truncation replaces whatever an earlier write left.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

std::filesystem::path framework_folder_under(const std::filesystem::path &programs) {
    return programs / "PawnIO";
}

// Every framework folder of the helper's, emptied; only where the test process has its own.
void remove_framework_folders() {
    // Without a ready place nothing is removed, so real system folders are never touched.
    if (!framework_place_ready()) {
        return;
    }
    for (const std::filesystem::path &programs : framework_programs_folders()) {
        std::error_code ignored;
        std::filesystem::remove_all(framework_folder_under(programs), ignored);
    }
}

} // namespace

FakeFramework::FakeFramework(const std::string &table, const char *library,
                             const std::optional<std::filesystem::path> &programs)
    : folder_(framework_folder_under(programs.value_or(framework_programs_folders().front()))) {
    // Clears leftovers from earlier tests, and any copy in another folder the helper searches, so
    // only this fake can be found.
    remove_framework_folders();
    if (!framework_place_ready()) {
        // A non-fatal failure: the object is still built with folder_ set but nothing installed,
        // and the test continues.
        ADD_FAILURE() << framework_place_absence();
        return;
    }
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(build_path(library != nullptr ? library : FAKE_PAWNIO_LIBRARY),
                               folder_ / "PawnIOLib.dll");
    write_table(table);
}

FakeFramework::~FakeFramework() { remove_framework_folders(); }

void FakeFramework::write_table(const std::string &table) const {
    write_file(folder_ / "registers.txt", table);
}

std::vector<std::string> FakeFramework::log() const {
    std::istringstream text(read_file(folder_ / "calls.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        // Drops a trailing carriage return so that CRLF lines compare equal to the plain strings
        // in tests.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Only clears; there is no destructor, so nothing is restored afterwards.
NoFramework::NoFramework() { remove_framework_folders(); }

} // namespace quorvane::testing
