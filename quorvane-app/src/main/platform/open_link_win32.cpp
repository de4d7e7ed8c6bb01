#include "platform/open_link_win32.hpp"
#include "platform/open_link.hpp"

#include <string>

#include <windows.h>

#include "text/wide_text.hpp"

namespace quorvane {
namespace {

std::string system_message(DWORD code) {
    char *text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

} // namespace

ExplorerStart explorer_start(std::wstring_view windows_folder, std::string_view link) {
    std::wstring program(windows_folder);
    if (!program.empty() && program.back() != L'\\') {
        program += L'\\';
    }
    program += L"explorer.exe";
    // The program's links are fixed; quoting keeps the argument whole whatever it holds.
    return {program, L"\"" + program + L"\" \"" + widen_utf8(link) + L"\""};
}

std::expected<void, std::string> open_link(std::string_view link) {
    // "explorer" from the Windows folder by its full path: a search would take a program of
    // that name from the current folder or the path first.
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = GetSystemWindowsDirectoryW(folder.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::unexpected(system_message(GetLastError()));
    }
    folder.resize(length);
    ExplorerStart start = explorer_start(folder, link);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(start.program.c_str(), start.command_line.data(), nullptr, nullptr, FALSE,
                        0, nullptr, nullptr, &startup, &process)) {
        return std::unexpected(system_message(GetLastError()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

} // namespace quorvane
