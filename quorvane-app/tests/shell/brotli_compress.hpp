#pragma once
// Page assets for the shell's tests, compressed as the build compresses the real ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <brotli/encode.h>

namespace quorvane::shell {

inline std::vector<std::uint8_t> compress(const std::string &text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
        reinterpret_cast<const std::uint8_t *>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

} // namespace quorvane::shell
