/*
 * Starts the program under test as a child process and ends it when the object goes. The
 * constructor builds an environment block from this process's variables with the given ones laid
 * over them, and with Streams::Files points the child's standard streams at inheritable handles:
 * NUL for input, output.txt and errors.txt for output. The child runs in the program's own folder
 * with handle inheritance on. The destructor ends a child that still runs and waits up to 10 s
 * before closing its handles. build_path turns a rooted path into one under drive Z:, and
 * read_text reads a whole file.
 */
#include "app_process.hpp"

#include <fstream>
#include <sstream>
#include <vector>

namespace quorvane::wine_tests {
namespace {

HANDLE inheritable_file(const std::filesystem::path &path, DWORD access, DWORD disposition) {
    // The handle must be inheritable, because CreateProcessW passes it to the child only when
    // asked to inherit handles; shared read and write let the test read errors.txt while the child
    // still writes it.
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The environment block of this process with the variables set (the block is sorted by name).
std::wstring environment_block(const std::map<std::wstring, std::wstring> &variables) {
    std::map<std::wstring, std::wstring> all;
    wchar_t *block = GetEnvironmentStringsW();
    for (const wchar_t *entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        // Searching from index 1 keeps an entry's leading '=' in its name, so such entries pass
        // through intact.
        const std::size_t equals = text.find(L'=', 1); // "=C:=C:\..." entries start with '='
        if (equals != std::wstring::npos) {
            all[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    FreeEnvironmentStringsW(block);
    for (const auto &[name, value] : variables) {
        // A given variable replaces an inherited one of the same name.
        all[name] = value;
    }
    std::wstring out;
    for (const auto &[name, value] : all) {
        out += name + L"=" + value + L'\0';
    }
    // Each entry ends with its own NUL, and the block ends with one more.
    return out + L'\0';
}

} // namespace

std::filesystem::path build_path(const char *path) {
    // For example "/tmp/x" becomes "Z:/tmp/x"; a path not starting with '/' is kept as it is.
    return path[0] == '/' ? std::filesystem::path(std::string("Z:") + path) : path;
}

std::string read_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

AppProcess::AppProcess(const std::filesystem::path &program, const std::filesystem::path &folder,
                       const std::map<std::wstring, std::wstring> &variables, Streams streams,
                       std::optional<POINT> start_position)
    : errors_(folder / "errors.txt") {
    HANDLE in = nullptr;
    HANDLE out = nullptr;
    HANDLE err = nullptr;
    if (streams == Streams::Files) {
        in = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
        out = inheritable_file(folder / "output.txt", GENERIC_WRITE, CREATE_ALWAYS);
        err = inheritable_file(errors_, GENERIC_WRITE, CREATE_ALWAYS);
    }
    // The program's path is quoted so that a path with spaces stays a single argument.
    std::wstring command = L"\"" + program.wstring() + L"\"";
    std::wstring environment = environment_block(variables);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With Streams::None the three handles stay null, so the child is started with no standard
    // streams.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    if (start_position) {
        startup.dwFlags |= STARTF_USEPOSITION;
        startup.dwX = static_cast<DWORD>(start_position->x);
        startup.dwY = static_cast<DWORD>(start_position->y);
    }
    const std::wstring directory = program.parent_path().wstring();
    if (CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, environment.data(), directory.c_str(), &startup,
                       &process_) == 0) {
        // Zeroing the record makes started() false, so the destructor and wait_for_exit leave the
        // process alone.
        process_ = {};
    }
    // The child holds its own inherited copies, so the parent's handles are closed here;
    // INVALID_HANDLE_VALUE marks a file that could not be opened.
    for (HANDLE stream : {in, out, err}) {
        if (stream != nullptr && stream != INVALID_HANDLE_VALUE) {
            CloseHandle(stream);
        }
    }
}

AppProcess::~AppProcess() {
    if (!started()) {
        return;
    }
    // A zero wait only asks whether the child still runs; a child that has already ended is not
    // terminated.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

std::optional<DWORD> AppProcess::wait_for_exit(std::chrono::milliseconds limit) const {
    // A limit of 0 only polls; a timeout, a failed wait or an unstarted process all give nullopt.
    if (!started() || WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) !=
                          WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

} // namespace quorvane::wine_tests
