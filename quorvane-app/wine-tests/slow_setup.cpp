// A stand-in for the helper's set-up mode that keeps the program's call of it open: it ends (with
// 1, "Setup did not complete.") once the file that QUORVANE_SLOW_SETUP_RELEASE names exists, or
// after a minute. Just before it ends it creates the file that QUORVANE_SLOW_SETUP_DONE names.

#include <windows.h>

#include <string>

namespace {

constexpr int polls = 600;
constexpr DWORD poll_ms = 100;

std::wstring variable(const wchar_t *name) {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(value, length);
}

bool exists(const std::wstring &path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

int wmain() {
    const std::wstring release = variable(L"QUORVANE_SLOW_SETUP_RELEASE");
    for (int poll = 0; poll < polls && !exists(release); ++poll) {
        Sleep(poll_ms);
    }
    if (const std::wstring done = variable(L"QUORVANE_SLOW_SETUP_DONE"); !done.empty()) {
        HANDLE file = CreateFileW(done.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
    return 1;
}
