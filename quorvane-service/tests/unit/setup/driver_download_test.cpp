// The platform's transport (libcurl on Linux, WinHTTP on Windows) against a loopback HTTP server
// that the test starts and ends.

#include "setup/driver_installer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/loopback_server.hpp"
#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

std::string installer_text(std::size_t size) {
    std::string body(size, '\x90');
    body[0] = 'M';
    body[1] = 'Z';
    return body;
}

DownloadAddress loopback(const testing::LoopbackServer &server, std::string path) {
    return DownloadAddress{false, "127.0.0.1", server.port(), std::move(path)};
}

class LoopbackDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        // The loopback server is reached directly, whatever proxy the environment names.
        testing::loopback_socket::clear_proxy_environment();
    }
    testing::ScratchFolder folder{"loopback-download"};
};

TEST_F(LoopbackDownload, FollowsRedirectsAndWritesTheInstaller) {
    const std::string body = installer_text(1048576 + 12345);
    testing::LoopbackServer server({{"/latest", {302, "/release", ""}},
                                    {"/release", {301, "/files/setup.exe", ""}},
                                    {"/files/setup.exe", {200, "", body}}});
    ASSERT_NE(server.port(), 0);

    const auto written = download_driver_installer(open_http_transport(),
                                                   loopback(server, "/latest"), folder.path());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->path.filename(), "Quorvane-PawnIO_setup.exe");
    EXPECT_EQ(written->folder.parent_path(), folder.path());
    std::ifstream in(written->path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("GET /latest HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(requests[0].find("\r\nUser-Agent: Quorvane\r\n"), std::string::npos);
}

TEST_F(LoopbackDownload, ARedirectChainEndingInAnotherStatusFails) {
    testing::LoopbackServer server({{"/latest", {302, "/gone", ""}}});
    const auto written = download_driver_installer(open_http_transport(),
                                                   loopback(server, "/latest"), folder.path());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), InstallerError::DownloadFailed);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(LoopbackDownload, ABodyBeyond32MiBIsNotAnInstaller) {
    testing::LoopbackServer server({{"/big", {200, "", installer_text(33554432 + 1)}}});
    const auto written =
        download_driver_installer(open_http_transport(), loopback(server, "/big"), folder.path());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), InstallerError::NotAnInstaller);
}

// A server that sends a byte every 100 ms never trips the stall time-outs; the limit on the whole
// download ends it all the same, although the body would be whole after 10 s.
TEST_F(LoopbackDownload, ATrickleIsCutOffByTheLimitOnTheWholeDownload) {
    testing::Route trickling{200, "", installer_text(1048576)};
    trickling.trickled = 100;
    testing::LoopbackServer server({{"/slow", trickling}});
    const auto written = download_driver_installer(open_http_transport(std::chrono::seconds(2)),
                                                   loopback(server, "/slow"), folder.path());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), InstallerError::DownloadFailed);
}

TEST_F(LoopbackDownload, NoServerIsDownloadFailed) {
    std::uint16_t closed_port = 0;
    {
        testing::LoopbackServer server({});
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
