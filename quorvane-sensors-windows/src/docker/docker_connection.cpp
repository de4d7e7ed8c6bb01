/*
 * Moving and destroying a DockerConnection. A move takes the other object's handle and leaves -1
 * in its place, so only one object closes a given engine handle. Assignment first closes the
 * handle it already holds.
 */
#include "docker/docker_connection.hpp"

#include <utility>

namespace quorvane {

DockerConnection::DockerConnection(DockerConnection &&other) noexcept
    : handle_(std::exchange(other.handle_, -1)), deadline_(other.deadline_) {}

DockerConnection &DockerConnection::operator=(DockerConnection &&other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        deadline_ = other.deadline_;
    }
    return *this;
}

DockerConnection::~DockerConnection() { close(); }

} // namespace quorvane
