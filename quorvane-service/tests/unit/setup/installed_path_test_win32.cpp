/*
 * Checks that installed_helper_path ignores the ProgramFiles environment variable. Each of four
 * values must still give C:\Program Files\Quorvane\quorvane-service.exe: two other folders, the
 * variable unset, and a value ending in an unpaired surrogate. The caller's earlier value is put
 * back at the end.
 */
#include "setup/service_setup.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace quorvane {
namespace {

// GetEnvironmentVariableW returns 0 when the name is unset and the needed size when the value does
// not fit, so both cases give nullopt here.
std::optional<std::wstring> environment_value(const wchar_t *name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    if (length == 0 || length >= 32768) {
        return std::nullopt;
    }
    return std::wstring(buffer, length);
}

// The installed copy goes into the system's programs folder; the caller's "ProgramFiles" has no
// say in where the elevated set-up installs what LocalSystem runs.
TEST(InstalledHelperPath, IsTheSystemsProgramsFolderWhateverProgramFilesSays) {
    const std::optional<std::wstring> kept = environment_value(L"ProgramFiles");
    const std::wstring unpaired_surrogate = std::wstring(L"D:\\Apps") + wchar_t(0xD800);
    const std::vector<std::pair<std::optional<std::wstring>, std::wstring>> cases = {
        {L"D:\\Programs", L"C:\\Program Files\\Quorvane\\quorvane-service.exe"},
        {L"C:\\users\\someone\\apps", L"C:\\Program Files\\Quorvane\\quorvane-service.exe"},
        {std::nullopt, L"C:\\Program Files\\Quorvane\\quorvane-service.exe"},
        {unpaired_surrogate, L"C:\\Program Files\\Quorvane\\quorvane-service.exe"},
    };
    for (const auto &[value, expected] : cases) {
        SetEnvironmentVariableW(L"ProgramFiles", value ? value->c_str() : nullptr);
        EXPECT_EQ(installed_helper_path().wstring(), expected);
    }
    // A nullptr value deletes the variable, so an unset variable stays unset after the test.
    SetEnvironmentVariableW(L"ProgramFiles", kept ? kept->c_str() : nullptr);
}

} // namespace
} // namespace quorvane
