#include "handles/platform_file.hpp"

#include <unistd.h>

namespace quorvane {

void PlatformFileTraits::close(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

} // namespace quorvane
