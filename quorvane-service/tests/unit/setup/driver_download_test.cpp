// The platform's transport (libcurl on Linux, WinHTTP on Windows) against a loopback HTTP server
// that the test starts and ends.

#include "setup/driver_installer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "setup/loopback_download.hpp"

namespace quorvane {
namespace {

using testing::installer_text;
using testing::loopback;
using testing::LoopbackDownload;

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

// A connection that closes before the announced end leaves a body that is no installer, however
// plausible its first bytes: the download fails and nothing is written.
TEST_F(LoopbackDownload, ABodyCutShortIsDownloadFailedAndNothingIsWritten) {
    const std::string body = installer_text(2 * 1048576);
    const std::size_t chunk = 65536;
    const std::size_t chunked_size = testing::body_as_sent({200, "", body, 0, chunk}).size();
    struct Case {
        const char *name;
        std::size_t chunk_size;
        std::size_t cut_after;
    };
    const Case cases[] = {
        {"half of an announced length", 0, body.size() / 2},
        {"all but the last byte of an announced length", 0, body.size() - 1},
        {"half-way through a chunk", chunk, chunked_size / 2 + chunk / 2},
        // Every data chunk whole, only the last chunk "0" missing.
        {"without the last chunk", chunk, chunked_size - 5},
    };
    for (const Case &c : cases) {
        testing::Route cut{200, "", body, 0, c.chunk_size, c.cut_after};
        testing::LoopbackServer server({{"/cut", cut}});
        ASSERT_NE(server.port(), 0);
        const auto written = download_driver_installer(open_http_transport(),
                                                       loopback(server, "/cut"), folder.path());
        EXPECT_FALSE(written.has_value()) << c.name;
        if (!written) {
            EXPECT_EQ(written.error(), InstallerError::DownloadFailed) << c.name;
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << c.name;
    }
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
