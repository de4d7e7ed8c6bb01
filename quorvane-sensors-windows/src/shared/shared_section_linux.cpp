// POSIX shared memory stands in for the named section: the helper creates "/NAME" readable by
// everyone and writable by itself, readers map it read-only, and the creator withdraws the name
// when it stops (a view still held stays readable).

#include "shared/shared_section.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace quorvane {

namespace {

std::string posix_name(std::string_view base_name) {
    std::string name(1, '/');
    name.append(base_name);
    return name;
}

// A section shorter than the record would fault on the first read past its end.
bool holds_a_record(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(record_size);
}

} // namespace

void release_section(SectionMapping &mapping) {
    if (mapping.record != nullptr)
        munmap(mapping.record, record_size);
    if (mapping.handle >= 0)
        close(static_cast<int>(mapping.handle));
    if (mapping.creator)
        shm_unlink(mapping.name.c_str());
    mapping = {};
}

std::expected<SharedRecordView, SectionError> open_shared_record(std::string_view base_name) {
    const std::string name = posix_name(base_name);
    const int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return std::unexpected(SectionError::OpenFailed);
    SectionMapping mapping{nullptr, fd, false, name};
    if (!holds_a_record(fd)) {
        release_section(mapping);
        return std::unexpected(SectionError::MapFailed);
    }
    void *view = mmap(nullptr, record_size, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        release_section(mapping);
        return std::unexpected(SectionError::MapFailed);
    }
    mapping.record = static_cast<HelperRecord *>(view);
    return SharedRecordView(SectionOwner(std::move(mapping)));
}

std::expected<SharedRecordWriter, SectionError> create_shared_section(std::string_view base_name) {
    const std::string name = posix_name(base_name);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(SectionError::CreateFailed);
    SectionMapping mapping{nullptr, fd, false, name};
    // A name that another user made first is not ours to publish through: they could write it.
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || fchmod(fd, 0644) != 0 ||
        ftruncate(fd, static_cast<off_t>(record_size)) != 0) {
        release_section(mapping);
        return std::unexpected(SectionError::CreateFailed);
    }
    mapping.creator = true;
    void *view = mmap(nullptr, record_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        release_section(mapping);
        return std::unexpected(SectionError::MapFailed);
    }
    mapping.record = static_cast<HelperRecord *>(view);
    RecordMemory(mapping.record).initialise();
    return SharedRecordWriter(SectionOwner(std::move(mapping)));
}

// POSIX shared-memory names are the files of /dev/shm on Linux.
bool shared_record_replaced(const SharedRecordView &view) {
    const SectionMapping &mapping = view.mapping();
    struct stat held {};
    if (fstat(static_cast<int>(mapping.handle), &held) != 0 || held.st_nlink == 0)
        return true;
    const std::string path = "/dev/shm" + mapping.name;
    struct stat named {};
    if (fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    return named.st_ino != held.st_ino || named.st_dev != held.st_dev;
}

std::uint64_t tick_ms() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000U +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000U;
}

} // namespace quorvane
