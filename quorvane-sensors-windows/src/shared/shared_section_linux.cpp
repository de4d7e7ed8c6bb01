// POSIX shared memory stands in for the named section: the helper creates "/NAME" readable by
// everyone and writable by itself, and the creator withdraws the name when it stops.
//
// Any user may create a name under /dev/shm, so a reader trusts only a plain file of the record's
// size that root made and nobody else can write, and copies it through the descriptor on each
// read: a mapping of a file that shrinks faults the reader (SIGBUS), a short pread only fails. The
// open neither follows a link nor waits on a FIFO.

#include "shared/shared_section.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr uid_t trusted_owner = 0;
constexpr int reader_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool written_only_by_owner(const struct stat &info) {
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// What the helper publishes: root's regular file of exactly the record's size, not writable by
// group or others.
bool trusted_record_file(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == trusted_owner &&
           written_only_by_owner(info) && info.st_size == static_cast<off_t>(record_size);
}

// The protocol over the descriptor. A read that comes back short (the file shrank) poisons the
// copy: the counter then reads odd, so the attempt and every later one fail.
class DescriptorMemory {
  public:
    explicit DescriptorMemory(int fd) : fd_(fd) {}

    std::uint32_t load_sequence() {
        std::uint32_t value = 0;
        if (!read_at(&value, sizeof value, offsetof(HelperRecord, sequence)))
            return unreadable_sequence;
        return value;
    }

    void copy_record(HelperRecord &out) { read_at(&out, sizeof out, 0); }

  private:
    static constexpr std::uint32_t unreadable_sequence = 1;

    bool read_at(void *into, std::size_t length, std::size_t offset) {
        if (broken_)
            return false;
        const ssize_t got = pread(fd_, into, length, static_cast<off_t>(offset));
        broken_ = got != static_cast<ssize_t>(length);
        return !broken_;
    }

    int fd_;
    bool broken_ = false;
};

} // namespace

std::string platform_section_name(std::string_view base_name) {
    std::string name(1, '/');
    name.append(base_name);
    return name;
}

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
    const std::string name = platform_section_name(base_name);
    const int fd = shm_open(name.c_str(), reader_flags, 0);
    if (fd < 0)
        return std::unexpected(SectionError::OpenFailed);
    SectionMapping mapping{nullptr, fd, false, name};
    if (!trusted_record_file(fd)) {
        release_section(mapping);
        return std::unexpected(SectionError::OpenFailed);
    }
    return SharedRecordView(SectionOwner(std::move(mapping)));
}

HelperReading read_shared_record(const SharedRecordView &view) {
    DescriptorMemory memory(static_cast<int>(view.handle()));
    return read_consistent_copy(memory);
}

std::optional<std::uint32_t> read_layout_word(const SharedRecordView &view) {
    std::uint32_t word = 0;
    if (pread(static_cast<int>(view.handle()), &word, sizeof word, 0) !=
        static_cast<ssize_t>(sizeof word))
        return std::nullopt;
    return word;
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
