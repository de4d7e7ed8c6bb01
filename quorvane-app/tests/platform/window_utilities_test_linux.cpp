#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "handles/handle_traits_linux.hpp"
#include "platform/window_utilities.hpp"

namespace quorvane {
namespace {

// A stand-in X server on a display of its own (the abstract socket that Xlib tries first): it
// takes each connection and closes it once the client's request is in, so that a call which opens
// the display fails quickly, and counts them. DISPLAY names it while it lives. Against a real
// server an X call on the null window would be an error that ends the program.
class RefusingDisplay {
  public:
    RefusingDisplay() {
        const int first = 3000 + static_cast<int>(getpid() % 1000) * 5;
        for (int number = first; number < first + 200 && !listener_; ++number) {
            listener_ = listen_on(number);
            if (listener_) {
                name_ = ":" + std::to_string(number);
            }
        }
        int ends[2] = {-1, -1};
        if (listener_ && pipe2(ends, O_CLOEXEC) == 0) {
            stop_read_.reset(ends[0]);
            stop_write_.reset(ends[1]);
            server_ = std::thread([this] { serve(); });
        }
        const char *old = std::getenv("DISPLAY");
        old_display_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv("DISPLAY", name_.c_str(), 1);
    }
    ~RefusingDisplay() {
        if (server_.joinable()) {
            (void)write(stop_write_.get(), "x", 1);
            server_.join();
        }
        if (old_display_) {
            setenv("DISPLAY", old_display_->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    RefusingDisplay(const RefusingDisplay &) = delete;
    RefusingDisplay &operator=(const RefusingDisplay &) = delete;

    bool serving() const { return server_.joinable(); }
    // A client that connected has been counted before its XOpenDisplay returned: the count is
    // final once the call made returns.
    int connections() const { return connections_.load(); }

  private:
    static UniqueDescriptor listen_on(int number) {
        UniqueDescriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        path.copy(address.sun_path + 1, path.size()); // abstract: a leading zero byte
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (!listener || bind(listener.get(), reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            listen(listener.get(), 8) != 0) {
            return UniqueDescriptor();
        }
        return listener;
    }

    void serve() {
        for (;;) {
            pollfd watched[] = {{.fd = listener_.get(), .events = POLLIN, .revents = 0},
                                {.fd = stop_read_.get(), .events = POLLIN, .revents = 0}};
            if (poll(watched, 2, -1) < 0 || watched[1].revents != 0) {
                return;
            }
            UniqueDescriptor connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection) {
                ++connections_;
                take_setup_request(connection.get());
            }
        }
    }

    // The client writes its set-up request and then waits for the answer: closing only once the
    // request is read spares it a write into a closed connection (SIGPIPE ends the test program).
    static void take_setup_request(int connection) {
        constexpr int request_wait_ms = 5000;
        pollfd request{.fd = connection, .events = POLLIN, .revents = 0};
        char bytes[256];
        if (poll(&request, 1, request_wait_ms) > 0) {
            (void)read(connection, bytes, sizeof bytes);
        }
    }

    UniqueDescriptor listener_;
    UniqueDescriptor stop_read_;
    UniqueDescriptor stop_write_;
    std::string name_;
    std::optional<std::string> old_display_;
    std::atomic<int> connections_{0};
    std::thread server_;
};

TEST(WindowUtilitiesOnX11, OnlyARealWindowReachesTheDisplay) {
    struct Case {
        const char *name;
        shell::NativeHandle window;
        int connections;
    };
    const Case cases[] = {
        {"the null window is left alone", 0, 0},
        // Shows that the stand-in is the display that the calls reach.
        {"a window is raised through the display", 0x1200007, 1},
    };
    for (const Case &c : cases) {
        RefusingDisplay display;
        ASSERT_TRUE(display.serving());
        set_topmost(c.window);
        EXPECT_EQ(display.connections(), c.connections) << c.name;
    }
}

TEST(WindowUtilitiesOnX11, AServerThatRefusesReadsAsNotBusy) {
    RefusingDisplay display;
    ASSERT_TRUE(display.serving());
    EXPECT_FALSE(user_is_busy());
    EXPECT_EQ(display.connections(), 1);
}

} // namespace
} // namespace quorvane
