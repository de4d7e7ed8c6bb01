#pragma once
// The handles of this system that unique_handle owns: file descriptors.

#include <unistd.h>

#include "unique_handle.hpp"

namespace quorvane {

struct DescriptorTraits {
    using type = int;
    static constexpr type invalid() noexcept { return -1; }
    static void close(type fd) noexcept { ::close(fd); }
};
using UniqueDescriptor = unique_handle<DescriptorTraits>;

} // namespace quorvane
