/*
 * Gives the same contract on Windows. It builds one command line from quoted arguments and hands
 * the child inheritable handles to NUL and to out and err files. It waits up to 60 seconds,
 * terminating the child on overrun, then reads the files. The environment helpers convert between
 * UTF-8 and the wide Win32 calls, and build_path maps absolute slash paths to drive Z:.
 */
#include <windows.h>

#include <vector>

#include "support/child_process.hpp"
#include "support/test_environment.hpp"
#include "text/unicode.hpp"
#include "text/wide_text.hpp"

namespace quorvane::testing {
namespace {

constexpr DWORD child_time_limit_ms = 60000;

// Windows command-line quoting of one argument.
std::wstring quoted(const std::wstring &argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

HANDLE inheritable_file(const std::filesystem::path &path, DWORD access, DWORD disposition) {
    // bInheritHandle is TRUE so that CreateProcessW, called with inheritance on, passes these
    // handles to the child.
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

void set_environment(const std::string &name, const std::optional<std::string> &value) {
    SetEnvironmentVariableW(widen_utf8(name).c_str(), value ? widen_utf8(*value).c_str() : nullptr);
}

std::optional<std::string> get_environment(const std::string &name) {
    const std::wstring key = widen_utf8(name);
    // With no buffer, the call returns the size needed including the terminator; 0 is taken as
    // unset. The second call returns the length without it.
    const DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::vector<wchar_t> buffer(needed);
    const DWORD length = GetEnvironmentVariableW(key.c_str(), buffer.data(), needed);
    return text::decode_utf16_lossy(
        std::u16string_view(reinterpret_cast<const char16_t *>(buffer.data()), length));
}

// CMake gives the build tree's own paths; Wine shows the root of this machine as drive Z:.
std::filesystem::path build_path(const char *path) {
    // For example, "/tmp/x" becomes "Z:/tmp/x"; other paths pass through unchanged.
    return path[0] == '/' ? std::filesystem::path(std::string("Z:") + path) : path;
}

unsigned long current_process_id() { return GetCurrentProcessId(); }

std::optional<ChildResult> run_child(const std::string &program,
                                     const std::vector<std::string> &arguments) {
    const TemporaryFolder folder("child");
    HANDLE out = inheritable_file(folder.path() / "out", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable_file(folder.path() / "err", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE in = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
    std::wstring command = quoted(build_path(program.c_str()).wstring());
    for (const std::string &argument : arguments) {
        command += L" " + quoted(widen_utf8(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // CreateProcessW needs a writable command buffer. With no application name, the program is the
    // first quoted token.
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // The child holds its own inherited copies, so the parent closes its copies straight away.
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
    if (started == 0) {
        return std::nullopt;
    }
    ChildResult result;
    // On a timeout, exit_code stays at -1.
    if (WaitForSingleObject(process.hProcess, child_time_limit_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.exit_code = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.output = read_file(folder.path() / "out");
    result.errors = read_file(folder.path() / "err");
    return result;
}

} // namespace quorvane::testing
