#pragma once
// What the download tests share: a body that passes the installer checks, the plain address of a
// loopback server's path, and a fixture with a scratch folder to write into.

#include <gtest/gtest.h>

#include <string>

#include "setup/driver_installer.hpp"
#include "support/loopback_server.hpp"
#include "support/scratch_folder.hpp"

namespace quorvane::testing {

inline std::string installer_text(std::size_t size) {
    std::string body(size, '\x90');
    body[0] = 'M';
    body[1] = 'Z';
    return body;
}

inline DownloadAddress loopback(const LoopbackServer &server, std::string path) {
    return DownloadAddress{false, "127.0.0.1", server.port(), std::move(path)};
}

class LoopbackDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        // The loopback server is reached directly, whatever proxy the environment names.
        loopback_socket::clear_proxy_environment();
    }
    ScratchFolder folder{"loopback-download"};
};

} // namespace quorvane::testing
