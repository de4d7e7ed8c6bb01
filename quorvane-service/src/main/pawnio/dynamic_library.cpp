/*
 * A move takes the library handle and leaves the source empty; move-assignment first frees the
 * library this object held.
 */
#include "pawnio/dynamic_library.hpp"

#include <utility>

namespace quorvane {

DynamicLibrary::DynamicLibrary(DynamicLibrary &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary &DynamicLibrary::operator=(DynamicLibrary &&other) noexcept {
    if (this != &other) {
        free();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { free(); }

} // namespace quorvane
