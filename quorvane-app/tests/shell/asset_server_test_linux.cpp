/*
 * Tests the shell's asset serving. brotli_decompress must give back a compressed page byte for
 * byte, and must refuse a cut, padded or foreign stream. AssetTable must look assets up by their
 * exact path, serve "/" as the index page and keep the policy text it was given. A stored body
 * that does not decompress yields nothing when it is requested.
 */
#include <gtest/gtest.h>

#include <string>

#include "asset_server.hpp"
#include "shell/brotli_compress.hpp"

namespace quorvane::shell {
namespace {

TEST(BrotliDecompress, RoundTripAndBrokenStreams) {
    // Larger than the decoder's output chunk, so the output is assembled in several steps.
    std::string page;
    for (int i = 0; i < 5000; ++i) {
        page += "<p>row " + std::to_string(i) + "</p>\n";
    }
    const auto packed = compress(page);
    const auto plain = brotli_decompress(packed);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(std::string(plain->begin(), plain->end()), page);

    // A stream cut in half must fail rather than yield part of the page.
    const std::span<const std::uint8_t> truncated(packed.data(), packed.size() / 2);
    EXPECT_FALSE(brotli_decompress(truncated).has_value());
    // One extra byte after a complete stream also fails, so the whole input has to be consumed.
    auto trailing = packed;
    trailing.push_back(0);
    EXPECT_FALSE(brotli_decompress(trailing).has_value());
    const std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(brotli_decompress(garbage).has_value());
}

TEST(AssetTable, ServesByPathWithThePolicy) {
    const auto page = compress("<!doctype html>");
    const auto image = compress("PNG");
    const std::vector<std::uint8_t> broken{1, 2, 3};
    AssetTable table({{"/index.html", "text/html", page},
                      {"/totem-easy-128.png", "image/png", image},
                      {"/broken.png", "image/png", broken}},
                     "default-src 'self'");
    EXPECT_EQ(table.policy(), "default-src 'self'");
    // "/" is answered with the same asset and type as "/index.html".
    for (const std::string path : {"/index.html", "/"}) {
        const auto served = table.serve(path);
        ASSERT_TRUE(served.has_value()) << path;
        EXPECT_EQ(served->mime, "text/html");
        EXPECT_EQ(std::string(served->body.begin(), served->body.end()), "<!doctype html>");
    }
    EXPECT_EQ(table.serve("/totem-easy-128.png")->mime, "image/png");
    EXPECT_FALSE(table.serve("/index.htm").has_value());
    // A path that climbs out with ".." is not resolved onto a stored asset.
    EXPECT_FALSE(table.serve("/../index.html").has_value());
    // The table takes bytes that are not brotli at construction; the failure appears only when
    // that path is served.
    EXPECT_FALSE(table.serve("/broken.png").has_value());
}

} // namespace
} // namespace quorvane::shell
