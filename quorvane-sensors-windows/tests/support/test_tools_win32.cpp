/*
 * Finds and starts helper programs that sit beside the running test executable on Windows and
 * waits for them to exit. It also makes names unique per process from the process id.
 */
#include "support/test_tools.hpp"

#include "text/unicode.hpp"
#include "text/wide_text.hpp"

#include <windows.h>

namespace quorvane::testing {

std::string test_tool_path(const std::string &name) {
    wchar_t own[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::u16string path(reinterpret_cast<const char16_t *>(own), length);
    const auto slash = path.find_last_of(u"\\/");
    // Keeps the folder with its trailing separator, so the tool name and ".exe" are appended
    // directly.
    path = path.substr(0, slash + 1);
    return text::decode_utf16_lossy(path) + name + ".exe";
}

int run_test_tool(const std::string &name, const std::vector<std::string> &args) {
    const std::string path = test_tool_path(name);
    // Each argument is wrapped in double quotes so that spaces inside it do not split it.
    std::string line = "\"" + path + "\"";
    for (const auto &a : args)
        line += " \"" + a + "\"";
    std::wstring command = widen_utf8(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD code = static_cast<DWORD>(-1);
    // A tool still running after two minutes is killed and reported as -1, the same as one that
    // did not start.
    if (WaitForSingleObject(process.hProcess, 120'000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        code = static_cast<DWORD>(-1);
    } else {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

std::string unique_test_name(const std::string &stem) {
    return stem + "-" + std::to_string(GetCurrentProcessId());
}

} // namespace quorvane::testing

namespace quorvane::testing {
std::uint32_t own_process_id() { return GetCurrentProcessId(); }
} // namespace quorvane::testing
