// The engine's Unix socket. The socket is non-blocking and every wait goes through poll with what
// is left of the exchange's deadline.

#include "docker/docker_client.hpp"
#include "docker/docker_connection.hpp"
#include "docker/docker_text.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorvane {

namespace {

// Waits for `events`; false when the deadline passed first.
bool wait_for(int fd, short events, DockerClock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - DockerClock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // the I/O call reports the failure
    }
}

} // namespace

// Docker's own clients read DOCKER_HOST the same way; an address of another scheme reaches no
// socket, so the empty address fails to connect.
DockerEndpoint local_docker_endpoint() {
    return {docker_host_socket(std::getenv("DOCKER_HOST"), "/var/run/docker.sock").value_or("")};
}

std::optional<DockerConnection> DockerConnection::open(const std::string &address,
                                                       DockerClock::time_point deadline) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // An empty path would name an abstract socket instead of none.
    if (address.empty() || address.size() >= sizeof where.sun_path)
        return std::nullopt;
    std::memcpy(where.sun_path, address.c_str(), address.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::nullopt;
    // A Unix socket connects at once or fails (EAGAIN: the engine's backlog is full, like a busy
    // pipe), so there is nothing to wait for.
    if (connect(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return DockerConnection(fd, deadline);
}

IoResult DockerConnection::write_some(std::string_view bytes) {
    const int fd = static_cast<int>(handle_.get());
    if (!wait_for(fd, POLLOUT, deadline_))
        return {IoStatus::TimedOut, 0};
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0)
        return {IoStatus::Done, static_cast<std::size_t>(sent)};
    if (errno == EINTR || errno == EAGAIN)
        return {IoStatus::Interrupted, 0};
    return {IoStatus::Failed, 0};
}

IoResult DockerConnection::read_some(char *buffer, std::size_t size) {
    const int fd = static_cast<int>(handle_.get());
    if (!wait_for(fd, POLLIN, deadline_))
        return {IoStatus::TimedOut, 0};
    const ssize_t got = recv(fd, buffer, size, 0);
    if (got >= 0)
        return {IoStatus::Done, static_cast<std::size_t>(got)};
    if (errno == EINTR || errno == EAGAIN)
        return {IoStatus::Interrupted, 0};
    return {IoStatus::Failed, 0};
}

} // namespace quorvane
