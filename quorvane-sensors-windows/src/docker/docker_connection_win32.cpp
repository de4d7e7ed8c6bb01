// The engine's named pipe, opened for plain synchronous I/O. A synchronous read on a pipe waits
// for data without limit, so a read is only issued once PeekNamedPipe shows data waiting (or the
// pipe closed); until then the deadline is checked between short sleeps.

#include "docker/docker_client.hpp"
#include "docker/docker_connection.hpp"
#include "text/unicode.hpp"

#include <windows.h>

#include <algorithm>

namespace quorvane {

namespace {

constexpr DWORD idle_sleep_ms = 2;

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

DockerEndpoint local_docker_endpoint() { return {"\\\\.\\pipe\\docker_engine"}; }

std::optional<DockerConnection> DockerConnection::open(const std::string &address,
                                                       DockerClock::time_point deadline) {
    const std::u16string units = encode_utf16(address);
    const std::wstring name(units.begin(), units.end());
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return DockerConnection(reinterpret_cast<std::intptr_t>(pipe), deadline);
}

void DockerConnection::close() {
    if (handle_ != -1)
        CloseHandle(as_handle(handle_));
    handle_ = -1;
}

IoResult DockerConnection::write_some(std::string_view bytes) {
    if (DockerClock::now() >= deadline_)
        return {IoStatus::TimedOut, 0};
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    if (!WriteFile(as_handle(handle_), bytes.data(), size, &written, nullptr)) {
        return {GetLastError() == ERROR_OPERATION_ABORTED ? IoStatus::Interrupted
                                                          : IoStatus::Failed,
                0};
    }
    return {IoStatus::Done, written};
}

IoResult DockerConnection::read_some(char *buffer, std::size_t size) {
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(as_handle(handle_), nullptr, 0, nullptr, &waiting, nullptr)) {
            // Broken pipe: the engine closed its end.
            return GetLastError() == ERROR_BROKEN_PIPE ? IoResult{IoStatus::Done, 0}
                                                       : IoResult{IoStatus::Failed, 0};
        }
        if (waiting > 0) {
            DWORD got = 0;
            const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, waiting));
            if (!ReadFile(as_handle(handle_), buffer, wanted, &got, nullptr)) {
                return GetLastError() == ERROR_BROKEN_PIPE ? IoResult{IoStatus::Done, 0}
                                                           : IoResult{IoStatus::Failed, 0};
            }
            return {IoStatus::Done, got};
        }
        if (DockerClock::now() >= deadline_)
            return {IoStatus::TimedOut, 0};
        Sleep(idle_sleep_ms);
    }
}

} // namespace quorvane
