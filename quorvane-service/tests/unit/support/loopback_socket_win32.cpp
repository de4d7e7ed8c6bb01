#include "support/loopback_server.hpp"

#include <winsock2.h>

#include <windows.h>

namespace quorvane::testing::loopback_socket {
namespace {

bool started() {
    static const bool ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

SOCKET socket_of(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

} // namespace

std::intptr_t listen_any_port(std::uint16_t &port) {
    if (!started()) {
        return -1;
    }
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    timeval limit{0, milliseconds * 1000};
    if (select(0, &waiting, nullptr, nullptr, &limit) <= 0) {
        return -1;
    }
    const SOCKET connection = accept(socket_of(listener), nullptr, nullptr);
    if (connection == INVALID_SOCKET) {
        return -1;
    }
    const DWORD io_limit_ms = 5000;
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&io_limit_ms),
               sizeof io_limit_ms);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&io_limit_ms),
               sizeof io_limit_ms);
    return static_cast<std::intptr_t>(connection);
}

long receive(std::intptr_t connection, char *buffer, std::size_t size) {
    return recv(socket_of(connection), buffer, static_cast<int>(size), 0);
}

bool send_all(std::intptr_t connection, const std::string &bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const int put = send(socket_of(connection), bytes.data() + sent,
                             static_cast<int>(bytes.size() - sent), 0);
        if (put <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

void close_socket(std::intptr_t socket) { closesocket(socket_of(socket)); }

void clear_proxy_environment() {
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        SetEnvironmentVariableA(name, nullptr);
        _putenv_s(name, "");
    }
}

} // namespace quorvane::testing::loopback_socket
