// The helper creates the POSIX shared-memory name "/NAME" readable by everyone and writable by
// itself. Any user may create a name under /dev/shm first: the helper publishes only through a
// name it made, never through someone else's file, link or FIFO.

#include "record/record_writer.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr int reuse_flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int create_flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A name that exists already is reused only when this user made it (a run that ended without
// withdrawing it); anything else is another user's.
bool made_by_this_user(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

std::expected<int, SectionError> open_for_writing(const std::string &name) {
    const int created = shm_open(name.c_str(), create_flags, 0644);
    if (created >= 0)
        return created;
    if (errno != EEXIST)
        return std::unexpected(SectionError::CreateFailed);
    const int existing = shm_open(name.c_str(), reuse_flags, 0);
    if (existing < 0)
        return std::unexpected(SectionError::NameTaken);
    if (!made_by_this_user(existing)) {
        close(existing);
        return std::unexpected(SectionError::NameTaken);
    }
    return existing;
}

} // namespace

std::expected<SharedRecordWriter, SectionError> create_shared_section(std::string_view base_name) {
    const std::string name = platform_section_name(base_name);
    const auto fd = open_for_writing(name);
    if (!fd)
        return std::unexpected(fd.error());
    SectionMapping mapping{nullptr, *fd, true, name};
    // The mode is set explicitly: the one given at creation passes through the umask.
    if (fchmod(*fd, 0644) != 0 || ftruncate(*fd, static_cast<off_t>(record_size)) != 0) {
        release_section(mapping);
        return std::unexpected(SectionError::CreateFailed);
    }
    void *view = mmap(nullptr, record_size, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
    if (view == MAP_FAILED) {
        release_section(mapping);
        return std::unexpected(SectionError::MapFailed);
    }
    return initialised_writer(std::move(mapping), view);
}

} // namespace quorvane
