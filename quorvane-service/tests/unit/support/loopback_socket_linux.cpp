#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace quorvane::testing::loopback_socket {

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

std::intptr_t accept_within(std::intptr_t listener, int milliseconds) {
    pollfd waiting{static_cast<int>(listener), POLLIN, 0};
    if (poll(&waiting, 1, milliseconds) <= 0) {
        return -1;
    }
    const int connection = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        return -1;
    }
    const timeval limit{5, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return connection;
}

long receive(std::intptr_t connection, char *buffer, std::size_t size) {
    return static_cast<long>(recv(static_cast<int>(connection), buffer, size, 0));
}

bool send_all(std::intptr_t connection, const std::string &bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t put = send(static_cast<int>(connection), bytes.data() + sent,
                                 bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

void close_socket(std::intptr_t socket) { close(static_cast<int>(socket)); }

void clear_proxy_environment() {
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
}

} // namespace quorvane::testing::loopback_socket
