/*
 * Implements the loopback socket calls over Winsock. Winsock is started lazily once per process,
 * on the first listen. Because accept takes no flags, each accepted socket is made non-blocking
 * with ioctlsocket. receive and send_all then wait out WSAEWOULDBLOCK in 50 ms select slices,
 * checking the stop flag between them. Proxy variables are cleared from both the process
 * environment and the C runtime's copy of it.
 */
#include "support/loopback_server.hpp"

#include <winsock2.h>

#include <windows.h>

namespace quorvane::testing::loopback_socket {
namespace {

// A function-local static is initialised once, even under concurrent first calls. Its result is
// cached, so a failed startup makes every later listen return -1.
bool started() {
    static const bool ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// SOCKET is an unsigned pointer-sized integer, so the intptr_t handle converts back to it
// unchanged.
SOCKET socket_of(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// Each wait is short, so that a stop request is seen soon.
constexpr long wait_slice_us = 50000;

// Waits one slice for the connection to become readable or writable; false when it failed.
bool wait_slice(SOCKET connection, bool for_writing) {
    fd_set waiting;
    FD_ZERO(&waiting);
    FD_SET(connection, &waiting);
    timeval limit{0, wait_slice_us};
    // Winsock ignores select's first argument. A timeout returns 0 rather than SOCKET_ERROR and so
    // counts as success, letting the caller retry.
    return select(0, for_writing ? nullptr : &waiting, for_writing ? &waiting : nullptr, nullptr,
                  &limit) != SOCKET_ERROR;
}

// A failed call worth repeating: interrupted, or nothing to take or no room yet.
bool retry_after(int error, SOCKET connection, bool for_writing) {
    return error == WSAEINTR || (error == WSAEWOULDBLOCK && wait_slice(connection, for_writing));
}

} // namespace

std::intptr_t listen_any_port(std::uint16_t &port) {
    if (!started()) {
        return -1;
    }
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Winsock's bind and getsockname take the address length as an int.
    int length = sizeof address;
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener != INVALID_SOCKET) {
            closesocket(listener);
        }
        return -1;
    }
    port = ntohs(address.sin_port);
    return static_cast<std::intptr_t>(listener);
}

std::intptr_t accept_within(std::intptr_t listener, int milliseconds) {
    fd_set waiting;
    FD_ZERO(&waiting);
    FD_SET(socket_of(listener), &waiting);
    // The wait goes in microseconds, so the server's 50 ms becomes 50000.
    timeval limit{0, milliseconds * 1000};
    if (select(0, &waiting, nullptr, nullptr, &limit) <= 0) {
        return -1;
    }
    const SOCKET connection = accept(socket_of(listener), nullptr, nullptr);
    if (connection == INVALID_SOCKET) {
        return -1;
    }
    u_long non_blocking = 1;
    // When the non-blocking switch fails, the accepted socket is closed here so that it does not
    // leak, and -1 is returned.
    if (ioctlsocket(connection, FIONBIO, &non_blocking) != 0) {
        closesocket(connection);
        return -1;
    }
    return static_cast<std::intptr_t>(connection);
}

long receive(std::intptr_t connection, char *buffer, std::size_t size,
             const std::atomic<bool> &stop) {
    const SOCKET socket = socket_of(connection);
    while (!stop) {
        // recv takes an int length. The server's buffer of 4096 fits.
        const int got = recv(socket, buffer, static_cast<int>(size), 0);
        if (got != SOCKET_ERROR) {
            return got;
        }
        // Only interruption and would-block lead to another try; any other error gives -1.
        if (!retry_after(WSAGetLastError(), socket, false)) {
            return -1;
        }
    }
    return -1;
}

bool send_all(std::intptr_t connection, std::string_view bytes, const std::atomic<bool> &stop) {
    const SOCKET socket = socket_of(connection);
    std::size_t sent = 0;
    while (sent < bytes.size() && !stop) {
        // Windows raises no signal when writing to a closed peer, so no flag is needed where the
        // POSIX version passes MSG_NOSIGNAL.
        const int put = send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
        } else if (put == 0 || !retry_after(WSAGetLastError(), socket, true)) {
            return false;
        }
    }
    return sent == bytes.size();
}

void close_socket(std::intptr_t socket) { closesocket(socket_of(socket)); }

void clear_proxy_environment() {
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        // Deleting through the Win32 call clears the process environment block, which child
        // processes inherit.
        SetEnvironmentVariableA(name, nullptr);
        // An empty value removes the variable from the C runtime's environment as well, which
        // getenv reads.
        _putenv_s(name, "");
    }
}

} // namespace quorvane::testing::loopback_socket
