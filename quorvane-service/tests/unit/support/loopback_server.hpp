#pragma once
// A small HTTP server on 127.0.0.1 for the download tests: one request per connection, answered
// from a table of paths. Every wait is bounded and the destructor ends its thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvane::testing {

struct Route {
    int status = 200;
    std::string location; // where a redirect points
    std::string body;
    // Bytes at the body's start sent one at a time, 100 ms apart, before the rest at once.
    std::size_t trickled = 0;
    // Not 0: the body goes with the chunked coding in chunks of this size, else with its length.
    std::size_t chunk_size = 0;
    // Present: the connection closes after this many bytes of the body as sent (after the
    // coding), however many more were announced.
    std::optional<std::size_t> cut_after{};
};

// The body as the route sends it after the headers: with the chunked coding and its last chunk
// when the route asks for it, else as it is.
std::string body_as_sent(const Route &route);

class LoopbackServer {
  public:
    explicit LoopbackServer(std::map<std::string, Route> routes);
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;
    ~LoopbackServer();

    // The port, or 0 when the server could not listen.
    std::uint16_t port() const { return port_; }
    // The head of every request received so far, in order.
    std::vector<std::string> requests();

  private:
    void serve();
    void answer(std::intptr_t connection);
    bool trickle(std::intptr_t connection, std::string_view body, std::size_t count);

    std::map<std::string, Route> routes_;
    std::intptr_t listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The platform's sockets, as the server uses them.
namespace loopback_socket {
// A socket listening on 127.0.0.1 at a port of the system's choosing, or -1.
std::intptr_t listen_any_port(std::uint16_t &port);
// A connection accepted within the time, or -1. It does not block: the calls below wait for it.
std::intptr_t accept_within(std::intptr_t listener, int milliseconds);
// Bytes received (0 at the end, negative on failure), after waiting for them until stop is set.
long receive(std::intptr_t connection, char *buffer, std::size_t size,
             const std::atomic<bool> &stop);
// Every byte, however long the peer takes to make room for them, unless stop is set or the
// connection fails. A busy machine can leave the peer unread for seconds: a send time-out would
// cut the body short, which a client could take for the whole body.
bool send_all(std::intptr_t connection, std::string_view bytes, const std::atomic<bool> &stop);
void close_socket(std::intptr_t socket);
// Proxy variables of the environment would route loopback requests elsewhere.
void clear_proxy_environment();
} // namespace loopback_socket

} // namespace quorvane::testing
