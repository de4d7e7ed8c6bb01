/*
 * Holds the part of the fake engine that does not depend on the platform: answer records each
 * whole request under the mutex, then picks the stored response by the path in the request line,
 * and two helpers build HTTP responses. The platform server calls answer from its serving thread
 * while a test reads requests from its own thread, so both go through mutex_.
 */
#include "support/fake_engine.hpp"

#include <cstdio>

namespace quorvane::testing {

std::vector<std::string> FakeEngine::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::string FakeEngine::answer(const std::string &request) {
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const std::size_t start = request.find(' ');
    const std::size_t end = request.find(" HTTP/1.1");
    // For "GET /info HTTP/1.1\r\n...", start is 3 and end is 9, so the path is "/info". A request
    // missing either marker gets the empty path.
    const std::string path = start != std::string::npos && end != std::string::npos && end > start
                                 ? request.substr(start + 1, end - start - 1)
                                 : std::string();
    const auto found = responses_.find(path);
    if (found != responses_.end())
        return found->second;
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string ok_response(const std::string &body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string chunked_response(const std::string &body, std::size_t chunk) {
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        const std::string piece = body.substr(at, chunk);
        char size[32];
        // Chunk sizes are in hex, so a 26-byte piece is announced as "1a". The last piece may be
        // shorter, and the zero chunk ends the body.
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace quorvane::testing
