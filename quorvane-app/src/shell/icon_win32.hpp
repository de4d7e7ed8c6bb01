#pragma once
// Icons made from RGBA pixels, for the window and the tray (Windows).

#include <memory>
#include <type_traits>

#include <windows.h>

#include "shell.hpp"

namespace quorvane::shell {

struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// A 32-bit icon with the image's alpha; empty when the image is not whole RGBA pixels.
UniqueIcon icon_from_image(const Image &image);

} // namespace quorvane::shell
