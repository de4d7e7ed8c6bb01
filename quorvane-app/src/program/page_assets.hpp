#pragma once
// The page's assets as the build embeds them (Brotli-packed), for the window shell to serve.

#include <vector>

#include "shell.hpp"

namespace quorvane {

std::vector<shell::Asset> page_assets();

} // namespace quorvane
