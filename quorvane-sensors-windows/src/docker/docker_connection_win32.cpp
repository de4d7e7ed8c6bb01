// The engine's named pipe, opened for overlapped I/O so that every read and write waits at most
// until the exchange's deadline: a synchronous write to an engine that stops reading would wait
// without limit, as would a synchronous read from one that neither answers nor closes.

#include "docker/docker_client.hpp"
#include "docker/docker_connection.hpp"
#include "handles/handle_traits_win32.hpp"
#include "text/wide_text.hpp"

#include <windows.h>

#include <algorithm>

namespace quorvane {

namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

DWORD milliseconds_left(DockerClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - DockerClock::now());
    return static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 0x7FFFFFFF));
}

// One read or write, waited for until the deadline and cancelled past it. A broken pipe on a
// read is the end of the stream.
IoResult transfer(HANDLE pipe, bool write, void *buffer, std::size_t size,
                  DockerClock::time_point deadline) {
    if (DockerClock::now() >= deadline)
        return {IoStatus::TimedOut, 0};
    // The event that this operation signals, closed with it.
    const UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return {IoStatus::Failed, 0};
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    const BOOL started = write ? WriteFile(pipe, buffer, wanted, nullptr, &overlapped)
                               : ReadFile(pipe, buffer, wanted, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        if (!write && GetLastError() == ERROR_BROKEN_PIPE)
            return {IoStatus::Done, 0};
        return {IoStatus::Failed, 0};
    }
    bool timed_out = false;
    if (WaitForSingleObject(event.get(), milliseconds_left(deadline)) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &overlapped);
        timed_out = true;
    }
    // Waits for the cancellation too: the buffer and the event must outlive the operation.
    DWORD moved = 0;
    if (!GetOverlappedResult(pipe, &overlapped, &moved, TRUE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_OPERATION_ABORTED)
            return {timed_out ? IoStatus::TimedOut : IoStatus::Interrupted, 0};
        if (!write && error == ERROR_BROKEN_PIPE)
            return {IoStatus::Done, 0};
        return {IoStatus::Failed, 0};
    }
    return {IoStatus::Done, moved};
}

} // namespace

DockerEndpoint local_docker_endpoint() { return {"\\\\.\\pipe\\docker_engine"}; }

std::optional<DockerConnection> DockerConnection::open(const std::string &address,
                                                       DockerClock::time_point deadline) {
    const std::wstring name = widen_utf8(address);
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return DockerConnection(reinterpret_cast<std::intptr_t>(pipe), deadline);
}

IoResult DockerConnection::write_some(std::string_view bytes) {
    return transfer(as_handle(handle_.get()), true, const_cast<char *>(bytes.data()), bytes.size(),
                    deadline_);
}

IoResult DockerConnection::read_some(char *buffer, std::size_t size) {
    return transfer(as_handle(handle_.get()), false, buffer, size, deadline_);
}

} // namespace quorvane
