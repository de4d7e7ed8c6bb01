#pragma once
// A fake Docker engine: it records every request and answers by request path with recorded
// response bytes, then closes. A silent engine reads the request and never answers or closes
// until it is destroyed; so does any engine for a path whose response is `no_answer`.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane::testing {

inline const std::string no_answer = "<no answer>";

class FakeEngine {
  public:
    // Responses by request path (the text between "GET " and " HTTP/1.1"); an unknown path gets
    // a 404.
    // A deaf engine takes each connection and never reads from it, answers or closes it.
    explicit FakeEngine(std::map<std::string, std::string> responses, bool silent = false,
                        bool deaf = false);
    ~FakeEngine();
    FakeEngine(const FakeEngine &) = delete;
    FakeEngine &operator=(const FakeEngine &) = delete;

    // Where a client connects: a socket path or a pipe name.
    const std::string &address() const { return address_; }
    std::vector<std::string> requests() const;

    // Platform-free part: the answer to one whole request, recorded.
    std::string answer(const std::string &request);
    // Whether the connection that drew `response` stays open without an answer.
    bool holds(const std::string &response) const { return silent_ || response == no_answer; }
    bool deaf() const { return deaf_; }

    struct Server;

  private:
    std::map<std::string, std::string> responses_;
    bool silent_;
    bool deaf_;
    std::string address_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::unique_ptr<Server> server_;
};

// "HTTP/1.1 200 OK" with a Content-Length header and the body.
std::string ok_response(const std::string &body);

// The same body in chunks of `chunk` bytes with the chunked header.
std::string chunked_response(const std::string &body, std::size_t chunk);

} // namespace quorvane::testing
