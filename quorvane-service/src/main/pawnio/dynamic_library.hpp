#pragma once
// A run-time loaded library and its exports, as the driver framework's user-mode library needs.

#include <cstdint>
#include <expected>
#include <string>

#include "unique_handle.hpp"

namespace quorvane {

// A loaded library's handle (an HMODULE on Windows), dropped with its owner.
struct LibraryHandleTraits {
    using type = void *;
    static constexpr type invalid() noexcept { return nullptr; }
    static void close(type handle) noexcept;
};

enum class LibraryLoadError : std::uint8_t {
    Missing,     // nothing loadable at the path
    Unprotected, // someone other than the system's administrators could change it
    LoadFailed,  // the system did not load it
};

class DynamicLibrary {
  public:
    DynamicLibrary() = default;

    // Loads the library at path. The helper runs as LocalSystem or root, so nothing from a folder
    // another user could write may load: a path must be absolute (on Windows its own dependencies
    // come from its folder and the system folder), and a bare name is looked for in Windows's
    // system folder only; Linux has no such folder, and its search would follow the library
    // path the process was started with, so there a bare name loads nothing. A library at an
    // absolute path loads only when neither it nor any folder on its way could be changed by
    // anyone but the system's administrators: on Linux every folder from "/" a real folder owned
    // by root that no one else may write, the library a regular file owned by root that no one
    // else may write, opened without following a link and loaded through that open file; on
    // Windows no reparse point on the way, and no write, append or delete right for the
    // well-known groups of ordinary users. No system error dialog may appear while it loads.
    static std::expected<DynamicLibrary, LibraryLoadError> load(const std::string &path);

    // The export of that name, looked up anew on each call; null when it is missing.
    void *find(const char *name) const;

    // Drops this reference to the library.
    void free() { handle_.reset(); }

  private:
    explicit DynamicLibrary(void *handle) : handle_(handle) {}
    unique_handle<LibraryHandleTraits> handle_;
};

} // namespace quorvane
