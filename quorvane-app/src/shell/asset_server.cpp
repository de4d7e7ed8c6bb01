/*
 * Serves the embedded assets by exact path, with "/" meaning the index page. The Brotli stream is
 * decoded into a new buffer on every request, so nothing decoded is kept between calls.
 */
#include "asset_server.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace quorvane::shell {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data) {
    BrotliDecoderState *state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    std::size_t available_in = data.size();
    const std::uint8_t *next_in = data.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The fixed 16 KiB chunk bounds each decoder call; output grows in chunk-sized steps.
    std::uint8_t chunk[16384];
    // The loop goes on only while the decoder filled a chunk and wants more room. Since all input
    // is given at once, stopping for more input means the stream was cut short.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = sizeof chunk;
        std::uint8_t *next_out = chunk;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        // Only the bytes the decoder actually wrote, up to next_out, are appended.
        out.insert(out.end(), chunk, next_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after the stream's end are as wrong as a truncated stream.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
        return std::nullopt;
    }
    return out;
}

std::optional<ServedAsset> AssetTable::serve(std::string_view path) const {
    if (path == "/") {
        path = "/index.html";
    }
    const auto asset = std::ranges::find(assets_, path, &Asset::path);
    if (asset == assets_.end()) {
        return std::nullopt;
    }
    auto body = brotli_decompress(asset->brotli);
    if (!body) {
        return std::nullopt;
    }
    return ServedAsset{asset->mime, std::move(*body)};
}

} // namespace quorvane::shell
