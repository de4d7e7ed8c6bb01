// The fake engine on a named pipe. Every instance is put in the listening state (an overlapped
// ConnectNamedPipe) as soon as it is made, and the next one before the current connection is
// served, so a client's connection never finds the pipe busy or missing.

#include "support/fake_engine.hpp"
#include "support/test_tools.hpp"
#include "text/wide_text.hpp"

#include <windows.h>

#include <atomic>
#include <thread>

namespace quorvane::testing {

namespace {

// One pipe instance with its pending connection.
struct Instance {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    // Set when a client connected before ConnectNamedPipe completed. The event is then signalled
    // by hand so that the serving thread's wait does not block.
    bool connected = false;
};

// Creates one more instance of the named pipe and starts an overlapped wait for a client on it.
// The manual-reset event is signalled once a client connects. The caller owns the instance and
// frees it with close_instance.
Instance *listen_on(const std::wstring &name) {
    auto *instance = new Instance;
    instance->pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                      PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
    instance->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    instance->overlapped.hEvent = instance->event;
    // ERROR_PIPE_CONNECTED means a client connected between creation and this call, and nothing
    // else would signal the event.
    if (ConnectNamedPipe(instance->pipe, &instance->overlapped)) {
        instance->connected = true;
    } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
        instance->connected = true;
        SetEvent(instance->event);
    }
    return instance;
}

void close_instance(Instance *instance) {
    DisconnectNamedPipe(instance->pipe);
    CloseHandle(instance->pipe);
    CloseHandle(instance->event);
    delete instance;
}

// Synchronous I/O on an overlapped handle: start, then wait for the result.
bool transfer(Instance &instance, bool reading, void *data, DWORD size, DWORD &done) {
    // Each call uses a fresh OVERLAPPED that shares the instance's event. The event is reset first
    // so the wait sees only this transfer's completion. A transfer of zero bytes counts as a
    // failure, which ends the read loop on an empty read.
    OVERLAPPED overlapped{};
    overlapped.hEvent = instance.event;
    ResetEvent(instance.event);
    const BOOL started = reading ? ReadFile(instance.pipe, data, size, nullptr, &overlapped)
                                 : WriteFile(instance.pipe, data, size, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    return GetOverlappedResult(instance.pipe, &overlapped, &done, TRUE) && done > 0;
}

} // namespace

struct FakeEngine::Server {
    std::wstring name;
    HANDLE stop = nullptr;
    std::atomic<bool> stopping{false};
    Instance *first = nullptr;
    std::thread thread;
};

namespace {

std::atomic<int> engine_count{0};

void serve_connection(FakeEngine &engine, Instance &instance, HANDLE stop) {
    if (engine.deaf()) {
        WaitForSingleObject(stop, INFINITE);
        return;
    }
    std::string request;
    char piece[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        DWORD got = 0;
        if (!transfer(instance, true, piece, sizeof piece, got))
            return;
        request.append(piece, got);
    }
    std::string response = engine.answer(request);
    if (engine.holds(response)) {
        WaitForSingleObject(stop, INFINITE);
        return;
    }
    std::size_t sent = 0;
    while (sent < response.size()) {
        DWORD written = 0;
        // Writes at most 65536 bytes at a time, the pipe's buffer size given in listen_on.
        const auto size = static_cast<DWORD>(std::min<std::size_t>(response.size() - sent, 65536));
        if (!transfer(instance, false, response.data() + sent, size, written))
            return;
        sent += written;
    }
    // Waits until the client has read everything before close_instance disconnects, since a
    // disconnect drops unread bytes.
    FlushFileBuffers(instance.pipe);
}

} // namespace

FakeEngine::FakeEngine(std::map<std::string, std::string> responses, bool silent, bool deaf)
    : responses_(std::move(responses)), silent_(silent), deaf_(deaf),
      server_(std::make_unique<Server>()) {
    address_ = "\\\\.\\pipe\\" + unique_test_name("quorvane-engine") + "-" +
               std::to_string(++engine_count);
    server_->name = widen_utf8(address_);
    server_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first instance listens before the constructor returns, so a client may connect as soon
    // as the address is known.
    server_->first = listen_on(server_->name);
    server_->thread = std::thread([this] {
        Instance *current = server_->first;
        for (;;) {
            // Wakes for a real client or for the destructor's own connection; stopping tells the
            // two apart.
            WaitForSingleObject(current->event, INFINITE);
            if (server_->stopping) {
                close_instance(current);
                return;
            }
            // The next instance listens before this connection is served, so a client that arrives
            // meanwhile finds a waiting instance.
            Instance *next = listen_on(server_->name);
            serve_connection(*this, *current, server_->stop);
            close_instance(current);
            current = next;
        }
    });
}

FakeEngine::~FakeEngine() {
    // Set before the stop event and the wake connection, so that once woken the thread quits
    // instead of serving. The stop event also ends a held or deaf connection.
    server_->stopping = true;
    SetEvent(server_->stop);
    // A connection of our own ends the wait for a client.
    HANDLE wake = CreateFileW(server_->name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (wake != INVALID_HANDLE_VALUE)
        CloseHandle(wake);
    server_->thread.join();
    CloseHandle(server_->stop);
}

} // namespace quorvane::testing
