// WinHTTP undoes the chunked coding without saying whether the last chunk came: a chunked body,
// even a whole one, has no end that can be checked and is refused.

#include <gtest/gtest.h>

#include "setup/loopback_download.hpp"

namespace quorvane {
namespace {

using testing::LoopbackDownload;

TEST_F(LoopbackDownload, AChunkedBodyIsRefusedForItsEndCannotBeChecked) {
    testing::LoopbackServer server(
        {{"/chunked", {200, "", testing::installer_text(1048576 + 4321), 0, 65536}}});
    ASSERT_NE(server.port(), 0);
    const auto written = download_driver_installer(
        open_http_transport(), testing::loopback(server, "/chunked"), folder.path());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), InstallerError::DownloadFailed);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

} // namespace
} // namespace quorvane
