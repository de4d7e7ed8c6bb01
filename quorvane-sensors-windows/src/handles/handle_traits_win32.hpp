#pragma once
// The kernel handles of Windows that unique_handle owns: the calls that open them answer either
// NULL or INVALID_HANDLE_VALUE on failure.

#include <windows.h>

#include "unique_handle.hpp"

namespace quorvane {

// Kernel objects that OpenProcess, OpenProcessToken, CreateEventW and the like give: NULL on
// failure.
struct KernelHandleTraits {
    using type = HANDLE;
    static type invalid() noexcept { return nullptr; }
    static void close(type handle) noexcept { CloseHandle(handle); }
};
using UniqueKernelHandle = unique_handle<KernelHandleTraits>;

// Files and pipes that CreateFileW opens: INVALID_HANDLE_VALUE on failure.
struct FileHandleTraits {
    using type = HANDLE;
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(type handle) noexcept { CloseHandle(handle); }
};
using UniqueFileHandle = unique_handle<FileHandleTraits>;

} // namespace quorvane
