#include "handles/platform_file.hpp"

#include <windows.h>

namespace quorvane {

void PlatformFileTraits::close(std::intptr_t handle) noexcept {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace quorvane
