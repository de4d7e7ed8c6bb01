#pragma once
// The program under test, started with a chosen environment and its output streams in files;
// ended when the object goes if it is still running.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quorvane::wine_tests {

// A path built by CMake, in the form Wine opens (this machine's root is drive Z:).
std::filesystem::path build_path(const char *path);

std::string read_text(const std::filesystem::path &path);

// Where the program's standard streams go: files, or nowhere, as for a program that Explorer
// starts.
enum class Streams { Files, None };

class AppProcess {
  public:
    // Starts program with this process's environment plus the given variables; with
    // Streams::Files the output streams go to files in folder. A start position is handed to
    // the program as a launcher does (STARTF_USEPOSITION), for its first top-level window.
    AppProcess(const std::filesystem::path &program, const std::filesystem::path &folder,
               const std::map<std::wstring, std::wstring> &variables,
               Streams streams = Streams::Files,
               std::optional<POINT> start_position = std::nullopt);
    AppProcess(const AppProcess &) = delete;
    AppProcess &operator=(const AppProcess &) = delete;
    ~AppProcess();

    bool started() const { return process_.hProcess != nullptr; }
    DWORD id() const { return process_.dwProcessId; }
    // The exit code once the program has ended within the limit; nothing while it runs.
    std::optional<DWORD> wait_for_exit(std::chrono::milliseconds limit) const;
    std::string error_output() const { return read_text(errors_); }

  private:
    PROCESS_INFORMATION process_{};
    std::filesystem::path errors_;
};

} // namespace quorvane::wine_tests
