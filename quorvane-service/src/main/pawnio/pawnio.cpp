/*
 * Opens the driver framework's user-mode library from the first candidate path that loads, and
 * keeps it together with the executor that pawnio_open fills in as one PawnIoHandle. The calls go
 * in order: open_pawnio, then load_module with one image, then call_module_function as often as
 * needed, and finally close_pawnio or dropping the handle. Each export is looked up by name from
 * the handle's library each time it is used. The executor handed to each export is the one stored
 * in the handle. Each failure comes back as a PawnIoError.
 */
#include "pawnio/pawnio.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "programs_folders.hpp"

namespace quorvane {
namespace {

using PawnioOpen = std::int32_t (*)(void **executor);
using PawnioLoad = std::int32_t (*)(void *executor, const unsigned char *image, std::size_t size);
using PawnioExecute = std::int32_t (*)(void *executor, const char *name,
                                       const std::uint64_t *inputs, std::size_t input_count,
                                       std::uint64_t *outputs, std::size_t capacity,
                                       std::size_t *written);
using PawnioClose = std::int32_t (*)(void *executor);

// Joined under each folder's PawnIO subfolder, and also tried bare as the last candidate.
constexpr const char *library_name = "PawnIOLib.dll";
// A backslash on Windows and a slash on Linux.
constexpr char separator = static_cast<char>(std::filesystem::path::preferred_separator);

// folder and name as path components: no doubled separator, no leading one for an empty folder.
std::string join_path(const std::string &folder, const char *name) {
    // An empty folder gives just the name, with no leading separator.
    if (folder.empty()) {
        return name;
    }
    const char last = folder.back();
    // Either separator counts as already ending the folder: "C:\Program Files\" and "PawnIO" give
    // "C:\Program Files\PawnIO".
    const bool has_separator = last == separator || last == '/';
    return folder + (has_separator ? "" : std::string(1, separator)) + name;
}

// Said once per process: the service and the probe open the framework more than once.
void say_library_refused(const std::string &path) {
    static std::atomic<bool> said{false};
    // exchange hands back the old value, so only the first caller, even across threads, sees false
    // and prints.
    if (said.exchange(true)) {
        return;
    }
    std::fprintf(stderr,
                 "Error: the driver framework's library %s is not loaded: someone other than the "
                 "system's administrators could change it or a folder on its way. The helper "
                 "runs without temperatures.\n",
                 path.c_str());
}

// A missing export stays null after the cast, and each caller checks for that.
template <typename Function> Function find_export(const PawnIoHandle &handle, const char *name) {
    return reinterpret_cast<Function>(handle.library.find(name));
}

} // namespace

// The executor is taken and the source's is set to null, so dropping the moved-from handle closes
// nothing.
PawnIoHandle::PawnIoHandle(PawnIoHandle &&other) noexcept
    : library(std::move(other.library)), executor(std::exchange(other.executor, nullptr)) {}

PawnIoHandle &PawnIoHandle::operator=(PawnIoHandle &&other) noexcept {
    if (this != &other) {
        // The old executor must close before the library is replaced: close_pawnio finds
        // pawnio_close through this handle's library.
        close_pawnio(*this);
        library = std::move(other.library);
        executor = std::exchange(other.executor, nullptr);
    }
    return *this;
}

// The executor closes while the library is still loaded, because its close export lives in that
// library.
PawnIoHandle::~PawnIoHandle() {
    close_pawnio(*this);
    library.free();
}

// For example, folders {"C:\Program Files", "rel"} give {"C:\Program Files\PawnIO\PawnIOLib.dll",
// "PawnIOLib.dll"}.
std::vector<std::string> pawnio_candidates(const std::vector<std::string> &folders) {
    std::vector<std::string> candidates;
    for (const std::string &folder : folders) {
        // A relative folder would be searched from wherever the service happens to stand.
        if (std::filesystem::path(folder).is_absolute()) {
            candidates.push_back(join_path(folder, "PawnIO") + separator + library_name);
        }
    }
    candidates.emplace_back(library_name);
    return candidates;
}

std::expected<PawnIoHandle, PawnIoError> open_pawnio() {
    std::vector<std::string> folders;
    for (const std::filesystem::path &folder : framework_programs_folders()) {
        const std::u8string text = folder.u8string();
        folders.emplace_back(text.begin(), text.end());
    }
    std::optional<DynamicLibrary> library;
    for (const std::string &candidate : pawnio_candidates(folders)) {
        // A NUL would cut the path short once it is passed on as C text, so such a candidate is
        // skipped.
        if (candidate.find('\0') != std::string::npos) {
            continue;
        }
        auto loaded = DynamicLibrary::load(candidate);
        if (loaded) {
            library = std::move(*loaded);
            break;
        }
        // Only a refused library is reported; a missing one or one that fails to load just moves
        // on to the next candidate.
        if (loaded.error() == LibraryLoadError::Unprotected) {
            say_library_refused(candidate);
        }
    }
    if (!library) {
        return std::unexpected(PawnIoError::NotInstalled);
    }
    // The executor starts as null, so an early return below frees the library without calling
    // pawnio_close.
    PawnIoHandle handle(std::move(*library), nullptr);
    const auto open = find_export<PawnioOpen>(handle, "pawnio_open");
    if (open == nullptr) {
        return std::unexpected(PawnIoError::Incomplete);
    }
    void *executor = nullptr;
    const std::int32_t result = open(&executor);
    if (result != 0) {
        return std::unexpected(result == e_access_denied ? PawnIoError::AccessDenied
                                                         : PawnIoError::OpenFailed);
    }
    // The executor is stored only after pawnio_open succeeds.
    handle.executor = executor;
    return handle;
}

// Returns an empty success, or ModuleRefused when the image is empty or the framework rejects it.
std::expected<void, PawnIoError> load_module(PawnIoHandle &handle,
                                             std::span<const unsigned char> image) {
    // A build without the framework's module files carries empty images: nothing to load.
    if (image.empty()) {
        return std::unexpected(PawnIoError::ModuleRefused);
    }
    const auto load = find_export<PawnioLoad>(handle, "pawnio_load");
    if (load == nullptr) {
        return std::unexpected(PawnIoError::Incomplete);
    }
    if (load(handle.executor, image.data(), image.size()) != 0) {
        return std::unexpected(PawnIoError::ModuleRefused);
    }
    return {};
}

// The outputs buffer starts as capacity zeros and is cut to the count the framework wrote: with
// capacity 4 and written 2, two values come back.
std::expected<std::vector<std::uint64_t>, PawnIoError>
call_module_function(PawnIoHandle &handle, std::string_view name,
                     std::span<const std::uint64_t> inputs, std::size_t capacity) {
    if (name.find('\0') != std::string_view::npos) {
        return std::unexpected(PawnIoError::BadFunctionName);
    }
    // A std::string copy supplies the terminating NUL that a string_view does not guarantee.
    const std::string terminated(name);
    std::vector<std::uint64_t> outputs(capacity, 0);
    const auto execute = find_export<PawnioExecute>(handle, "pawnio_execute");
    if (execute == nullptr) {
        return std::unexpected(PawnIoError::Incomplete);
    }
    std::size_t written = 0;
    const std::int32_t result = execute(handle.executor, terminated.c_str(), inputs.data(),
                                        inputs.size(), outputs.data(), capacity, &written);
    if (result != 0) {
        return std::unexpected(PawnIoError::CallFailed);
    }
    // A count beyond the buffer cannot describe values that are actually in it, so the reply is
    // rejected.
    if (written > capacity) {
        return std::unexpected(PawnIoError::UnexpectedResult);
    }
    outputs.resize(written);
    return outputs;
}

// Does nothing when there is no executor, so repeated calls and moved-from handles are harmless.
// The executor is set to null even when pawnio_close is missing.
void close_pawnio(PawnIoHandle &handle) {
    if (handle.executor == nullptr) {
        return;
    }
    if (const auto close = find_export<PawnioClose>(handle, "pawnio_close")) {
        close(handle.executor);
    }
    handle.executor = nullptr;
}

} // namespace quorvane
