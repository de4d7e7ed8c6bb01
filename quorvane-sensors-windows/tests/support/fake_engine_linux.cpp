// The fake engine on a Unix socket in the temporary folder, served by one thread.

#include "support/fake_engine.hpp"
#include "support/test_tools.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

namespace quorvane::testing {

struct FakeEngine::Server {
    int listener = -1;
    // After the destructor writes one byte, this pipe's read end wakes every wait of the serving
    // thread. The byte is never read, so it stays readable for each later poll.
    int wake[2] = {-1, -1};
    std::thread thread;
};

namespace {

std::atomic<int> engine_count{0};

// Blocks until fd or the wake pipe is readable, and retries when poll fails. Returns true only
// when the wake pipe is not readable, so a stop wins even if fd is ready too. Passing wake as both
// descriptors just waits for the stop.
bool wait_readable(int fd, int wake) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    while (poll(entries, 2, -1) < 0) {
    }
    return (entries[1].revents & POLLIN) == 0;
}

// Connections are served one at a time, so a held or deaf connection keeps later clients waiting
// in the listen backlog until the engine stops.
void serve_connection(FakeEngine &engine, int client, int wake) {
    if (engine.deaf()) {
        wait_readable(wake, wake);
        return;
    }
    std::string request;
    char piece[4096];
    // Reads until the blank line that ends the headers; a body after it is not awaited.
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (!wait_readable(client, wake))
            return;
        const ssize_t got = read(client, piece, sizeof piece);
        if (got <= 0)
            return;
        request.append(piece, static_cast<std::size_t>(got));
    }
    const std::string response = engine.answer(request);
    if (engine.holds(response)) {
        wait_readable(wake, wake); // holds the connection open until the engine stops
        return;
    }
    std::size_t sent = 0;
    while (sent < response.size()) {
        // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE.
        const ssize_t n =
            send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

FakeEngine::FakeEngine(std::map<std::string, std::string> responses, bool silent, bool deaf)
    : responses_(std::move(responses)), silent_(silent), deaf_(deaf),
      server_(std::make_unique<Server>()) {
    // The process id and a per-process count keep engines of parallel test processes, and of one
    // test, apart.
    address_ =
        (std::filesystem::temp_directory_path() /
         (unique_test_name("quorvane-engine") + "-" + std::to_string(++engine_count) + ".sock"))
            .string();
    // Clears a socket file left at this path, since bind fails on a path that exists.
    std::filesystem::remove(address_);
    server_->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, address_.c_str(), sizeof where.sun_path - 1);
    bind(server_->listener, reinterpret_cast<const sockaddr *>(&where), sizeof where);
    listen(server_->listener, 16);
    [[maybe_unused]] const int piped = pipe(server_->wake);
    server_->thread = std::thread([this] {
        for (;;) {
            if (!wait_readable(server_->listener, server_->wake[0]))
                return;
            const int client = accept(server_->listener, nullptr, nullptr);
            if (client < 0)
                continue;
            serve_connection(*this, client, server_->wake[0]);
            close(client);
        }
    });
}

FakeEngine::~FakeEngine() {
    // Wakes the thread wherever it waits and joins it before the descriptors it polls are closed.
    [[maybe_unused]] const ssize_t woke = write(server_->wake[1], "x", 1);
    server_->thread.join();
    close(server_->listener);
    close(server_->wake[0]);
    close(server_->wake[1]);
    std::filesystem::remove(address_);
}

} // namespace quorvane::testing
