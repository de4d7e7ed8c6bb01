#include <dlfcn.h>

#include <cstdlib>

#include "pawnio/dynamic_library.hpp"
#include "text/unicode.hpp"

namespace quorvane {

std::optional<DynamicLibrary> DynamicLibrary::load(const std::string &path) {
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

std::optional<std::string> environment_text(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace quorvane
