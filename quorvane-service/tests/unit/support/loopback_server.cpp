/*
 * Runs a one-connection-at-a-time HTTP responder on a background thread that the constructor
 * starts only when listening succeeded. Each accepted connection is answered completely and then
 * closed before the next accept. answer reads up to the blank line ending the request head, stores
 * the head under mutex_ for requests(), and picks a route by the request path. It then writes the
 * headers and the body that body_as_sent shapes, which may be cut short and may start with
 * trickled bytes. stop_ is shared by every wait: the destructor sets it and joins, and each
 * accept, receive, send and trickle step checks it.
 */
#include "support/loopback_server.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace quorvane::testing {

// listen_any_port fills port_ through its reference. On failure no thread runs, port() stays 0 and
// requests() stays empty.
LoopbackServer::LoopbackServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
    listener_ = loopback_socket::listen_any_port(port_);
    if (listener_ != -1) {
        thread_ = std::thread([this] { serve(); });
    }
}

LoopbackServer::~LoopbackServer() {
    // Set before the join so that an accept wait, a pending send or a trickle sleep notices it and
    // the thread ends.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closed only after the join, so the serving thread never waits on a closed listener.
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
        // The 50 ms bound makes the loop look at stop_ at least that often while idle.
        const std::intptr_t connection = loopback_socket::accept_within(listener_, 50);
        if (connection != -1) {
            answer(connection);
            loopback_socket::close_socket(connection);
        }
    }
}

// Example: body "hello" with chunk_size 2 becomes "2\r\nhe\r\n2\r\nll\r\n1\r\no\r\n0\r\n\r\n",
// with sizes in hex, so a 26-byte chunk is announced as "1a". An empty body with a chunk size
// gives only the last chunk "0\r\n\r\n".
std::string body_as_sent(const Route &route) {
    if (route.chunk_size == 0) {
        return route.body;
    }
    std::string sent;
    for (std::size_t at = 0; at < route.body.size(); at += route.chunk_size) {
        const std::string_view chunk = std::string_view(route.body).substr(at, route.chunk_size);
        // Sixteen characters hold the hex digits of any 64-bit size.
        char size[16];
        const auto written = std::to_chars(size, size + sizeof size, chunk.size(), 16);
        sent.append(size, written.ptr);
        sent += "\r\n";
        sent += chunk;
        sent += "\r\n";
    }
    return sent + "0\r\n\r\n";
}

void LoopbackServer::answer(std::intptr_t connection) {
    std::string request;
    char chunk[4096];
    // Only the head is awaited. A zero or negative receive (peer closed, failure or stop) abandons
    // the connection without recording anything.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const long got = loopback_socket::receive(connection, chunk, sizeof chunk, stop_);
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
    // An unknown path gets status 404 with the body "missing".
    const Route route = found != routes_.end() ? found->second : Route{404, "", "missing"};
    std::string response = "HTTP/1.1 " + std::to_string(route.status) + " Scripted\r\n";
    if (!route.location.empty()) {
        response += "Location: " + route.location + "\r\n";
    }
    // Content-Length announces the whole body even when cut_after later shortens what is sent.
    response += route.chunk_size != 0
                    ? std::string("Transfer-Encoding: chunked\r\n")
                    : "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    const std::string sent = body_as_sent(route);
    const std::string_view body =
        std::string_view(sent).substr(0, route.cut_after.value_or(sent.size()));
    const std::size_t trickled = std::min(route.trickled, body.size());
    if (!loopback_socket::send_all(connection, response, stop_) ||
        !trickle(connection, body, trickled)) {
        return;
    }
    loopback_socket::send_all(connection, body.substr(trickled), stop_);
}

// Sends count single bytes with 100 ms sleeps after each, so 3 trickled bytes take about 300 ms
// before the rest goes. False when stop_ is set or a send fails.
bool LoopbackServer::trickle(std::intptr_t connection, std::string_view body, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (stop_ || !loopback_socket::send_all(connection, body.substr(i, 1), stop_)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace quorvane::testing
