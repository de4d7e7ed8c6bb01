// The Linux transport against a loopback HTTP server that the test starts and ends.

#include "installer/driver_installer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

// One scripted answer per path: a status, an optional Location header and a body.
struct Route {
    // 200 unless the route says otherwise; redirects set 301 or 302 with a location.
    int status = 200;
    std::string location; // a redirect's target path
    std::string body;
};

// Answers one request per connection from a table of paths, on 127.0.0.1 and a port of the
// system's choosing. Every wait is bounded; the destructor ends the thread.
class LoopbackServer {
  public:
    explicit LoopbackServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        // The thread starts only after port_ is set, so port() never races it.
        thread_ = std::thread([this] { serve(); });
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;
    // serve checks stop_ every 50 ms, so the join waits at most one poll plus any answer in
    // progress, which is bounded by the 5 s socket timeouts.
    ~LoopbackServer() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listener_ >= 0) {
            close(listener_);
        }
    }

    std::uint16_t port() const { return port_; }
    // Returned by copy under the lock, because the serving thread may still be appending.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The 50 ms timeout lets the loop see stop_; both a timeout and an error just loop
            // again.
            if (poll(&waiting, 1, 50) <= 0) {
                continue;
            }
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            answer(connection);
            close(connection);
        }
    }

    // Reads only the request head and ignores any body. Each connection gets exactly one response
    // and is then closed by serve.
    void answer(int connection) {
        const timeval limit{5, 0};
        // Five-second limits on reads and writes keep a stalled client from holding the thread and
        // the destructor's join.
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::string request;
        char chunk[4096];
        // The head may arrive in several pieces, so reading goes on until the blank line ending
        // it.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0) {
                return;
            }
            request.append(chunk, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // The path lies between the first and second space of the request line; e.g. "GET /latest
        // HTTP/1.1" gives "/latest".
        const std::size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        const auto found = routes_.find(path);
        // Unrouted paths get 404 with the body "missing".
        const Route route = found != routes_.end() ? found->second : Route{404, "", "missing"};
        std::string response = "HTTP/1.1 " + std::to_string(route.status) + " Scripted\r\n";
        if (!route.location.empty()) {
            response += "Location: " + route.location + "\r\n";
        }
        // Content-Length plus Connection: close tells the client where the body ends and that no
        // second request is taken.
        response += "Content-Length: " + std::to_string(route.body.size()) +
                    "\r\nConnection: close\r\n\r\n" + route.body;
        // send may write only part, so the loop resumes from the sent offset.
        for (std::size_t sent = 0; sent < response.size();) {
            const ssize_t put =
                send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(put);
        }
    }

    std::map<std::string, Route> routes_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Starts with "MZ" followed by filler. The first test shows that a body like this is written out
// as an installer.
std::string installer_text(std::size_t size) {
    std::string body(size, '\x90');
    body[0] = 'M';
    body[1] = 'Z';
    return body;
}

DownloadAddress loopback(const LoopbackServer &server, std::string path) {
    return DownloadAddress{false, "127.0.0.1", server.port(), std::move(path)};
}

class LoopbackDownload : public ::testing::Test {
  protected:
    // Proxy variables would send the loopback request elsewhere, so they are cleared for each
    // test.
    void SetUp() override {
        // The loopback server is reached directly, whatever proxy the environment names.
        for (const char *name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
    }
    testing::ScratchFolder folder{"loopback-download"};
};

TEST_F(LoopbackDownload, FollowsRedirectsAndWritesTheInstaller) {
    // A body over 1 MiB sits behind two redirects (302, then 301). The written file must hold it
    // byte for byte under the fixed name.
    const std::string body = installer_text(1048576 + 12345);
    LoopbackServer server({{"/latest", {302, "/release", ""}},
                           {"/release", {301, "/files/setup.exe", ""}},
                           {"/files/setup.exe", {200, "", body}}});
    ASSERT_NE(server.port(), 0);

    const auto written = download_driver_installer(open_http_transport(),
                                                   loopback(server, "/latest"), folder.path());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, folder.path() / "Quorvane-PawnIO_setup.exe");
    std::ifstream in(*written, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);

    const auto requests = server.requests();
    // Each hop is its own request, so three in all. The first must be a plain GET with the
    // Quorvane User-Agent.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("GET /latest HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(requests[0].find("\r\nUser-Agent: Quorvane\r\n"), std::string::npos);
}

TEST_F(LoopbackDownload, ARedirectChainEndingInAnotherStatusFails) {
    // The redirect target has no route, so the chain ends in the server's 404.
    LoopbackServer server({{"/latest", {302, "/gone", ""}}});
    const auto written = download_driver_installer(open_http_transport(),
                                                   loopback(server, "/latest"), folder.path());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), InstallerError::DownloadFailed);
    // A failed download must leave no installer file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Quorvane-PawnIO_setup.exe"));
}

TEST_F(LoopbackDownload, ABodyBeyond32MiBIsNotAnInstaller) {
    // One byte over 32 MiB: the failure is NotAnInstaller rather than DownloadFailed.
    LoopbackServer server({{"/big", {200, "", installer_text(33554432 + 1)}}});
    const auto written =
        download_driver_installer(open_http_transport(), loopback(server, "/big"), folder.path());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), InstallerError::NotAnInstaller);
}

TEST_F(LoopbackDownload, NoServerIsDownloadFailed) {
    // The server is built and destroyed in this scope, so the port was bound once and is now
    // closed.
    std::uint16_t closed_port = 0;
    {
        LoopbackServer server({});
        closed_port = server.port();
    }
    const auto written = download_driver_installer(
        open_http_transport(), DownloadAddress{false, "127.0.0.1", closed_port, "/x"},
        folder.path());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), InstallerError::DownloadFailed);
}

} // namespace
} // namespace quorvane
