#include "regular_file.hpp"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handles/handle_traits_linux.hpp"
#include "handles/platform_file.hpp"

namespace quorvane {

std::optional<std::string> read_regular_file(const std::filesystem::path &path, std::size_t limit) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const UniqueDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::size_t>(info.st_size) > limit) {
        return std::nullopt;
    }
    // One byte past the limit tells a file that grew since fstat.
    std::string bytes(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit)
        return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

NewFile write_new_file(const std::filesystem::path &path, std::string_view bytes) {
    // O_EXCL alone already fails on any entry, a dangling link included; O_NOFOLLOW and
    // O_NONBLOCK keep a link or a FIFO harmless even where that did not hold.
    const UniqueDescriptor file(
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!file)
        return errno == EEXIST || errno == ELOOP ? NewFile::taken : NewFile::failed;
    if (write_all(file.get(), std::as_bytes(std::span(bytes))) && ::fsync(file.get()) == 0)
        return NewFile::written;
    ::unlink(path.c_str());
    return NewFile::failed;
}

// Removing a name never touches what a link leads to; the owner check leaves other users'
// files alone.
bool remove_own_regular_file(const std::filesystem::path &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool rename_over(const std::filesystem::path &from, const std::filesystem::path &to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace quorvane
