#pragma once
// A connection to the driver framework's user-mode library: open it, load one module image, call
// the module's functions by name with u64 inputs and outputs.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pawnio/dynamic_library.hpp"

namespace quorvane {

enum class PawnIoError : std::uint8_t {
    NotInstalled,     // no candidate path loads
    Incomplete,       // an export is missing
    AccessDenied,     // pawnio_open answered E_ACCESSDENIED
    OpenFailed,       // pawnio_open answered another failure
    ModuleRefused,    // pawnio_load failed, or there was no image to load
    BadFunctionName,  // the function name holds a NUL
    CallFailed,       // pawnio_execute failed
    UnexpectedResult, // more outputs than the capacity
};

inline constexpr std::int32_t e_access_denied = static_cast<std::int32_t>(0x80070005U);

// One framework connection: the library reference and the executor handle it opened. Dropping
// it closes the executor, then frees the library.
class PawnIoHandle {
  public:
    PawnIoHandle(DynamicLibrary library, void *executor)
        : library(std::move(library)), executor(executor) {}
    PawnIoHandle(const PawnIoHandle &) = delete;
    PawnIoHandle &operator=(const PawnIoHandle &) = delete;
    PawnIoHandle(PawnIoHandle &&other) noexcept;
    PawnIoHandle &operator=(PawnIoHandle &&other) noexcept;
    ~PawnIoHandle();

    DynamicLibrary library;
    void *executor = nullptr;
};

// The paths tried for the library, in order: PawnIO\PawnIOLib.dll under each absolute folder of
// the list (UTF-8 texts), then the bare name, which only the system folder may answer.
std::vector<std::string> pawnio_candidates(const std::vector<std::string> &folders);

std::expected<PawnIoHandle, PawnIoError> open_pawnio();
std::expected<void, PawnIoError> load_module(PawnIoHandle &handle,
                                             std::span<const unsigned char> image);
std::expected<std::vector<std::uint64_t>, PawnIoError>
call_module_function(PawnIoHandle &handle, std::string_view name,
                     std::span<const std::uint64_t> inputs, std::size_t capacity);
// Closes the executor handle; the library reference stays until the handle is dropped.
void close_pawnio(PawnIoHandle &handle);

} // namespace quorvane
