#pragma once
// The page's assets as the shell serves them: looked up by path and decompressed on the way out
// (WebKit does not decode a Brotli-encoded response of a custom scheme itself).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell.hpp"

namespace quorvane::shell {

struct ServedAsset {
    std::string mime;
    std::vector<std::uint8_t> body;
};

// Decompresses a whole Brotli stream; absent when it is not a complete, valid stream.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data);

class AssetTable {
  public:
    AssetTable() = default;
    AssetTable(std::vector<Asset> assets, std::string policy)
        : assets_(std::move(assets)), policy_(std::move(policy)) {}

    // The asset at the path ("/index.html"; "/" serves "/index.html"), absent when there is
    // none or it does not decompress.
    std::optional<ServedAsset> serve(std::string_view path) const;
    const std::string &policy() const { return policy_; }

  private:
    std::vector<Asset> assets_;
    std::string policy_;
};

} // namespace quorvane::shell
