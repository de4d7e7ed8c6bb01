#include <dlfcn.h>

#include <string>

#include "pawnio/dynamic_library.hpp"
#include "root_folder.hpp"

namespace quorvane {

std::expected<DynamicLibrary, LibraryLoadError> DynamicLibrary::load(const std::string &path) {
    if (path.empty() || path.front() != '/') {
        return std::unexpected(LibraryLoadError::Missing);
    }
    const auto opened = open_root_only_file(path);
    if (!opened) {
        return std::unexpected(opened.error() == RootOnlyError::Missing
                                   ? LibraryLoadError::Missing
                                   : LibraryLoadError::Unprotected);
    }
    // Loaded through the descriptor that was checked, so nothing swapped in at the path since
    // can be what loads. The mapping keeps the file; the descriptor closes after the load.
    const std::string through = "/proc/self/fd/" + std::to_string(opened->get());
    void *handle = dlopen(through.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::unexpected(LibraryLoadError::LoadFailed);
    }
    return DynamicLibrary(handle);
}

void LibraryHandleTraits::close(void *handle) noexcept { dlclose(handle); }

void *DynamicLibrary::find(const char *name) const {
    return handle_ ? dlsym(handle_.get(), name) : nullptr;
}

} // namespace quorvane
