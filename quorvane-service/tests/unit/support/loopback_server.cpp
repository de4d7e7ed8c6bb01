#include "support/loopback_server.hpp"

#include <algorithm>
#include <chrono>

namespace quorvane::testing {

LoopbackServer::LoopbackServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
    listener_ = loopback_socket::listen_any_port(port_);
    if (listener_ != -1) {
        thread_ = std::thread([this] { serve(); });
    }
}

LoopbackServer::~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listener_ != -1) {
        loopback_socket::close_socket(listener_);
    }
}

std::vector<std::string> LoopbackServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::serve() {
    while (!stop_) {
        const std::intptr_t connection = loopback_socket::accept_within(listener_, 50);
        if (connection != -1) {
            answer(connection);
            loopback_socket::close_socket(connection);
        }
    }
}

void LoopbackServer::answer(std::intptr_t connection) {
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const long got = loopback_socket::receive(connection, chunk, sizeof chunk);
        if (got <= 0) {
            return;
        }
        request.append(chunk, static_cast<std::size_t>(got));
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    const auto found = routes_.find(path);
    const Route route = found != routes_.end() ? found->second : Route{404, "", "missing"};
    std::string response = "HTTP/1.1 " + std::to_string(route.status) + " Scripted\r\n";
    if (!route.location.empty()) {
        response += "Location: " + route.location + "\r\n";
    }
    response +=
        "Content-Length: " + std::to_string(route.body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::size_t trickled = std::min(route.trickled, route.body.size());
    if (!loopback_socket::send_all(connection, response) ||
        !trickle(connection, route.body, trickled)) {
        return;
    }
    loopback_socket::send_all(connection, route.body.substr(trickled));
}

bool LoopbackServer::trickle(std::intptr_t connection, const std::string &body, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (stop_ || !loopback_socket::send_all(connection, body.substr(i, 1))) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace quorvane::testing
