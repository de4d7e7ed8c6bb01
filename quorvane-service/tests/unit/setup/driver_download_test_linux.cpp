// libcurl checks the end of a chunked body itself: a whole one is written.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "setup/loopback_download.hpp"

namespace quorvane {
namespace {

using testing::LoopbackDownload;

TEST_F(LoopbackDownload, AWholeChunkedBodyIsWritten) {
    const std::string body = testing::installer_text(1048576 + 4321);
    testing::LoopbackServer server({{"/chunked", {200, "", body, 0, 65536}}});
    ASSERT_NE(server.port(), 0);
    const auto written = download_driver_installer(
        open_http_transport(), testing::loopback(server, "/chunked"), folder.path());
    ASSERT_TRUE(written.has_value());
    std::ifstream in(written->path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
}

} // namespace
} // namespace quorvane
