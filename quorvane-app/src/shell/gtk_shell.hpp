#pragma once
// The GTK 3 + WebKitGTK 4.1 window shell (Linux).

#include <memory>

#include "shell.hpp"

namespace quorvane::shell {

std::unique_ptr<Builder> make_gtk_builder();

} // namespace quorvane::shell
