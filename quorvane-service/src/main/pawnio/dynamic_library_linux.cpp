#include <dlfcn.h>

#include "pawnio/dynamic_library.hpp"

namespace quorvane {

std::optional<DynamicLibrary> DynamicLibrary::load(const std::string &path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::nullopt;
    }
    return DynamicLibrary(handle);
}

void LibraryHandleTraits::close(void *handle) noexcept { dlclose(handle); }

void *DynamicLibrary::find(const char *name) const {
    return handle_ ? dlsym(handle_.get(), name) : nullptr;
}

} // namespace quorvane
