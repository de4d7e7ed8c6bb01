/*
 * Implements the loopback socket calls with POSIX sockets and poll. Accepted connections are
 * non-blocking, so receive and send_all retry after EAGAIN by waiting in 50 ms poll slices and
 * recheck the stop flag between slices. Those slices bound how long the server's destructor waits
 * for its thread. Every socket is close-on-exec, so no program the test process executes inherits
 * it.
 */
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quorvane::testing::loopback_socket {

// The zeroed address has port 0, so the system picks a free port and getsockname reads it back. On
// any failure the socket is closed, -1 is returned and port is left as it was.
std::intptr_t listen_any_port(std::uint16_t &port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener >= 0) {
            close(listener);
        }
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

namespace {

// Each wait is short, so that a stop request is seen soon.
constexpr int wait_slice_ms = 50;

// Waits one slice for the connection to become readable or writable; false when it failed.
bool wait_slice(int connection, short events) {
    pollfd waiting{connection, events, 0};
    // A timeout returns 0 and still counts as success, so the caller simply tries again. Only a
    // poll error other than EINTR ends the wait.
    return poll(&waiting, 1, wait_slice_ms) >= 0 || errno == EINTR;
}

// A failed call worth repeating: interrupted, or nothing to take or no room yet.
bool retry_after(int error, int connection, short events) {
    // EINTR is retried at once without waiting a slice.
    return error == EINTR ||
           ((error == EAGAIN || error == EWOULDBLOCK) && wait_slice(connection, events));
}

} // namespace

std::intptr_t accept_within(std::intptr_t listener, int milliseconds) {
    pollfd waiting{static_cast<int>(listener), POLLIN, 0};
    // A timeout and a poll error both give -1, which serve treats as no connection.
    if (poll(&waiting, 1, milliseconds) <= 0) {
        return -1;
    }
    const int connection =
        accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return connection < 0 ? -1 : connection;
}

long receive(std::intptr_t connection, char *buffer, std::size_t size,
             const std::atomic<bool> &stop) {
    const int socket = static_cast<int>(connection);
    // The flag is read before each recv, so a stop request yields -1 within one wait slice.
    while (!stop) {
        const ssize_t got = recv(socket, buffer, size, 0);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (!retry_after(errno, socket, POLLIN)) {
            return -1;
        }
    }
    return -1;
}

bool send_all(std::intptr_t connection, std::string_view bytes, const std::atomic<bool> &stop) {
    const int socket = static_cast<int>(connection);
    std::size_t sent = 0;
    while (sent < bytes.size() && !stop) {
        // MSG_NOSIGNAL turns a write to a peer that has closed into an EPIPE error instead of a
        // SIGPIPE that would end the test process.
        const ssize_t put = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
        } else if (put == 0 || !retry_after(errno, socket, POLLOUT)) {
            return false;
        }
    }
    // When stop interrupts partway, fewer bytes went out and the result is false.
    return sent == bytes.size();
}

void close_socket(std::intptr_t socket) { close(static_cast<int>(socket)); }

void clear_proxy_environment() {
    // Both spellings of each name are removed, since either one may be read.
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
}

} // namespace quorvane::testing::loopback_socket
