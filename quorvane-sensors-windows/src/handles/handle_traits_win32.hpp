#pragma once
// The handles of Windows that unique_handle owns: kernel objects, whose opening calls answer
// either NULL or INVALID_HANDLE_VALUE on failure, and loaded libraries.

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

// Libraries that LoadLibraryW loads: NULL on failure.
struct ModuleHandleTraits {
    using type = HMODULE;
    static type invalid() noexcept { return nullptr; }
    static void close(type module) noexcept { FreeLibrary(module); }
};

} // namespace quorvane
