// The record's name under /dev/shm is open to every user: what the reader and the helper make of
// a name that someone else prepared.

#include "record/record_writer.hpp"
#include "shared/shared_section.hpp"
#include "support/test_environment.hpp"
#include "support/test_tools.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Named sections appear as files under /dev/shm, so the tests plant and inspect them through this
// path.
std::string shm_path(const std::string &name) { return "/dev/shm/" + name; }

uid_t nobody() {
    const passwd *entry = getpwnam("nobody");
    // Falls back to 65534 when the user database has no "nobody" entry.
    return entry != nullptr ? entry->pw_uid : 65534;
}

// A file at PATH with SIZE bytes of a fresh record's start, the mode set exactly, and the owner.
void plant_file(const std::string &path, std::size_t size, mode_t mode, uid_t owner = 0) {
    // O_EXCL makes the assertion fail if anything already stands at the path. The file is created
    // as 0600 and then given its exact mode with fchmod, because the mode passed to open is
    // reduced by the umask.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    std::string bytes(size, '\0');
    const HelperRecord fresh = fresh_helper_record();
    // Only min(size, sizeof fresh) bytes are copied. A longer file is zero beyond the record, and
    // a shorter one holds only the record's start.
    std::memcpy(bytes.data(), &fresh, std::min(size, sizeof fresh));
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(fchmod(fd, mode), 0);
    // Root's files get group 0, and any other owner gets a group number equal to its user number.
    EXPECT_EQ(fchown(fd, owner, owner == 0 ? 0 : owner), 0);
    close(fd);
}

std::string file_bytes(const std::string &path) {
    std::string bytes(8192, '\0');
    // With O_NOFOLLOW a symlink opens nothing and gives an empty string. O_NONBLOCK keeps the open
    // of a FIFO from waiting for a writer; a read on that FIFO then gives no bytes.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    // A single read of at most 8192 bytes; every planted file here is smaller than that.
    const ssize_t got = read(fd, bytes.data(), bytes.size());
    close(fd);
    // A failed read gives an empty string, just as a failed open does.
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

class PlantedName : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto absence = testing::published_record_absence()) {
            GTEST_SKIP() << *absence;
        }
    }
    // Removes whatever a planting left at the path, whether a file, a link or a folder, plus any
    // link target. Each call that finds nothing to remove simply fails.
    ~PlantedName() override {
        unlink(path.c_str());
        unlink(target.c_str());
        rmdir(path.c_str());
    }
    std::string name = testing::unique_test_name("QuorvanePlanted");
    std::string path = shm_path(name);
    // Only the link plantings use this second path, which holds what the link points to.
    std::string target = path + "-target";
};

struct Planting {
    const char *name;
    std::function<void(const std::string &path, const std::string &target)> plant;
};

// Everything a reader must refuse: only root's plain file of 232 bytes that nobody else can
// write is the helper's.
const Planting refused_plantings[] = {
    {"another user's record",
     [](const std::string &path, const std::string &) { plant_file(path, 232, 0644, nobody()); }},
    {"writable by the group",
     [](const std::string &path, const std::string &) { plant_file(path, 232, 0664); }},
    {"writable by everyone",
     [](const std::string &path, const std::string &) { plant_file(path, 232, 0646); }},
    {"too short",
     [](const std::string &path, const std::string &) { plant_file(path, 100, 0644); }},
    {"too long",
     [](const std::string &path, const std::string &) { plant_file(path, 4096, 0644); }},
    {"a link to a proper record",
     [](const std::string &path, const std::string &target) {
         // The target is a record the reader would accept, so the refusal has to come from the
         // path being a link.
         plant_file(target, 232, 0644);
         ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
     }},
    {"a folder",
     [](const std::string &path, const std::string &) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
    {"a FIFO", [](const std::string &path,
                  const std::string &) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
};

// The values read come from the bytes of fresh_helper_record that plant_file wrote, not from any
// writer.
TEST_F(PlantedName, TheReaderAcceptsOnlyRootsPlainRecordOfTheRightSize) {
    plant_file(path, 232, 0644);
    const auto view = open_shared_record(name);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(read_layout_word(*view), 4U);
    const HelperReading reading = read_shared_record(*view);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->helper_revision, 5U);
}

TEST_F(PlantedName, TheReaderRefusesEverythingElseWithoutWaiting) {
    for (const Planting &planting : refused_plantings) {
        SCOPED_TRACE(planting.name);
        // Clears the previous planting, including the folder case through rmdir, before planting
        // the next one.
        unlink(path.c_str());
        unlink(target.c_str());
        rmdir(path.c_str());
        planting.plant(path, target);
        // The open runs on its own thread so that an open blocking on a FIFO cannot hang the test;
        // it gets ten seconds.
        auto opening = std::async(std::launch::async, [this] { return open_shared_record(name); });
        if (opening.wait_for(10s) != std::future_status::ready) {
            // A reader stuck in open on a FIFO: a writer lets it go, and the test fails.
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            opening.wait();
            close(writer);
            ADD_FAILURE() << "the open waited for a writer";
            continue;
        }
        const auto view = opening.get();
        ASSERT_FALSE(view.has_value());
        // Every kind of refused name reports the same error, OpenFailed.
        EXPECT_EQ(view.error(), SectionError::OpenFailed);
    }
}

// A record that shrinks under a reader gives no reading instead of a fault, and a whole record
// again once it is back.
TEST_F(PlantedName, AShrunkRecordGivesNothingAndNoFault) {
    auto writer = create_shared_section(name);
    ASSERT_TRUE(writer.has_value());
    HelperRecord published = fresh_helper_record();
    published.published_ms = 1234;
    publish_record(*writer, published);
    const auto view = open_shared_record(name);
    ASSERT_TRUE(view.has_value());
    ASSERT_TRUE(read_shared_record(*view).has_value());

    // The backing file is opened directly so it can be shrunk under the view that is already open.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const off_t size : {off_t{0}, off_t{100}}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(ftruncate(fd, size), 0);
        EXPECT_FALSE(read_shared_record(*view).has_value());
        // The layout word stays readable while the file keeps at least four bytes; the whole
        // record needs the full size.
        EXPECT_EQ(read_layout_word(*view).has_value(), size >= 4);
    }
    // Growing the file back fills it with zeros. That is why the record is published again before
    // 1234 can read back.
    ASSERT_EQ(ftruncate(fd, 232), 0);
    close(fd);
    publish_record(*writer, published);
    const HelperReading again = read_shared_record(*view);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->published_ms, 1234U);
}

// The helper publishes only through a name it made: a name someone else prepared is reported and
// left exactly as it was.
TEST_F(PlantedName, TheHelperLeavesANameItDidNotMake) {
    const Planting taken[] = {
        {"another user's record",
         [](const std::string &path, const std::string &) {
             // The file is writable by everyone, yet it belongs to another user, so the helper
             // must still not take it.
             plant_file(path, 232, 0666, nobody());
         }},
        {"a link to root's file",
         [](const std::string &path, const std::string &target) {
             // Writing through the link would change root's 16-byte file, so the target's bytes
             // are compared afterwards as well.
             plant_file(target, 16, 0600);
             ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
         }},
        {"a FIFO", [](const std::string &path,
                      const std::string &) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
    };
    for (const Planting &planting : taken) {
        SCOPED_TRACE(planting.name);
        unlink(path.c_str());
        unlink(target.c_str());
        planting.plant(path, target);
        struct stat before {};
        // lstat describes the name itself, not a link's target, so a replaced or retargeted link
        // would show up as a changed inode or mode.
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        const std::string target_before = file_bytes(target);
        const std::string path_before = file_bytes(path);

        auto creating =
            std::async(std::launch::async, [this] { return create_shared_section(name); });
        // Creation runs on another thread and must finish within ten seconds, even when the name
        // is a FIFO.
        ASSERT_EQ(creating.wait_for(10s), std::future_status::ready);
        const auto writer = creating.get();
        ASSERT_FALSE(writer.has_value());
        EXPECT_EQ(writer.error(), SectionError::NameTaken);

        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        // An unchanged inode shows the name was not removed and made afresh.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(file_bytes(path), path_before);
        EXPECT_EQ(file_bytes(target), target_before);
    }
}

// A name this user left behind (a run that could not withdraw it) is taken over and made right.
TEST_F(PlantedName, TheHelperReusesItsOwnLeftover) {
    // A leftover of this user: root-owned, only 16 bytes long, and writable by everyone.
    plant_file(path, 16, 0666);
    // With the umask cleared, the 0644 checked below can only come from create_shared_section
    // setting the mode itself. The previous mask is restored right after the call.
    const mode_t kept = umask(0);
    auto writer = create_shared_section(name);
    umask(kept);
    ASSERT_TRUE(writer.has_value());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The leftover's mode drops from 0666 to 0644, and its size grows from 16 bytes to the
    // record's 232.
    EXPECT_EQ(info.st_mode & 07777, 0644U);
    EXPECT_EQ(info.st_size, 232);
    const auto view = open_shared_record(name);
    ASSERT_TRUE(view.has_value());
    EXPECT_TRUE(read_shared_record(*view).has_value());
}

} // namespace
} // namespace quorvane
