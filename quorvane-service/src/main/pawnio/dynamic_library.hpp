#pragma once
// A run-time loaded library and its exports, as the driver framework's user-mode library needs.

#include <optional>
#include <string>

#include "unique_handle.hpp"

namespace quorvane {

// A loaded library's handle (an HMODULE on Windows), dropped with its owner.
struct LibraryHandleTraits {
    using type = void *;
    static constexpr type invalid() noexcept { return nullptr; }
    static void close(type handle) noexcept;
};

class DynamicLibrary {
  public:
    DynamicLibrary() = default;

    // Loads the library at path. The helper runs as LocalSystem, so nothing from a folder another
    // user could write may load: a bare name is looked for in the system folder only, and a path
    // must be absolute (its own dependencies come from its folder and the system folder). No
    // system error dialog may appear while it loads.
    static std::optional<DynamicLibrary> load(const std::string &path);

    // The export of that name, looked up anew on each call; null when it is missing.
    void *find(const char *name) const;

    // Drops this reference to the library.
    void free() { handle_.reset(); }

  private:
    explicit DynamicLibrary(void *handle) : handle_(handle) {}
    unique_handle<LibraryHandleTraits> handle_;
};

// The value of an environment variable when it is set and holds valid text.
std::optional<std::string> environment_text(const char *name);

} // namespace quorvane
