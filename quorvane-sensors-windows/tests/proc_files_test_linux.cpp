/*
 * Tests the Linux process readers. It covers stat and smaps_rollup parsing, walking fixture trees
 * under fixtures/proc through the *_in functions that take a root folder, and choosing a name from
 * the image path or the kernel's short name. It also covers Docker detection from control groups
 * and one live case. In that case DeepProgram copies sleep into a folder nested beyond the exe
 * link limit, and Child starts it there. The destructors run in reverse, so the child is killed
 * and reaped before its folder is removed.
 */
#include "processes/proc_files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "handles/handle_traits_linux.hpp"
#include "support/scratch_folder.hpp"

// posix_spawn takes the environment explicitly; this passes the test's own.
extern char **environ;

namespace quorvane {
namespace {

TEST(ProcFiles, StatFieldsAreCountedAfterTheLastParenthesis) {
    struct Case {
        const char *name;
        std::string stat;
        std::optional<ProcStat> parsed;
    };
    // Fields after stime: cutime, cstime, priority, nice, threads, itrealvalue, start time 5,
    // vsize, rss 77 and rsslim. Every valid case shares them.
    const std::string tail = " 0 0 20 0 1 0 5 8192 77 18446744073709551615";
    // CPU time is utime plus stime, e.g. 3 + 4 = 7 ticks. At 100 ticks per second each tick counts
    // as 100'000. The last ProcStat value follows the parent id: 0 in "plain", 1 in the
    // parenthesised case. The kernel-thread case differs from "plain" only in the flags field.
    const std::vector<Case> cases = {
        {"plain", "1 (bash) S 0 1 1 0 -1 0 0 0 0 0 3 4" + tail,
         ProcStat{7 * 100'000, 77, "bash", 5, false, 0}},
        {"blanks and parentheses in the name", "9 (a) b (c d) R 1 1 1 0 -1 0 0 0 0 0 10 20" + tail,
         ProcStat{30 * 100'000, 77, "a) b (c d", 5, false, 1}},
        {"a kernel thread", "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 9" + tail,
         ProcStat{9 * 100'000, 77, "kthreadd", 5, true, 0}},
        {"a parent id beyond 32 bits", "9 (bash) S 4294967296 1 1 0 -1 0 0 0 0 0 3 4" + tail,
         std::nullopt},
        {"no closing parenthesis", "9 (bash S 0 1 1 0 -1 0 0 0 0 0 3 4" + tail, std::nullopt},
        {"cut before rss", "9 (bash) S 0 1 1 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 5 8192", std::nullopt},
        {"not a number", "9 (bash) S 0 1 1 0 -1 0 0 0 0 0 x 4" + tail, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_proc_stat(c.stat, 100), c.parsed) << c.name;
}

// A missing fixture reads as an empty string.
std::string fixture_text(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Only the "Pss:" line counts, never Pss_Anon, SwapPss or the other figures beside it.
TEST(ProcFiles, ProportionalSetSizeOfSmapsRollup) {
    struct Case {
        const char *fixture;
        std::optional<std::uint64_t> bytes;
    };
    const std::vector<Case> cases = {
        {"recent", 4321U * 1024U},       // with the Pss_ lines of later kernels
        {"older", 2735U * 1024U},        // the first kernels that have the file
        {"kernel_thread", std::nullopt}, // no memory of its own: empty
        {"no_pss", std::nullopt},        // SwapPss and the Pss_ lines are not it
        {"cut", std::nullopt},           // a line without its figure
        {"overflow", std::nullopt},      // kB that do not fit in bytes
    };
    for (const auto &c : cases) {
        const std::string text =
            fixture_text(std::filesystem::path("fixtures/proc/rollup") / c.fixture);
        // Empty text would also parse to nothing, so a missing fixture is caught only where a
        // figure is expected.
        ASSERT_TRUE(c.bytes == std::nullopt || !text.empty()) << c.fixture;
        EXPECT_EQ(parse_smaps_rollup(text), c.bytes) << c.fixture;
    }
    // The kB figure is multiplied by 1024, e.g. 12 gives 12288. A Pss on the very first line does
    // not count, and only the unit kB is accepted.
    EXPECT_EQ(parse_smaps_rollup("x [rollup]\nPss: 12 kB"), 12U * 1024U) << "no final newline";
    EXPECT_EQ(parse_smaps_rollup("Pss: 12 kB\n"), std::nullopt) << "a header comes first";
    EXPECT_EQ(parse_smaps_rollup("x\nPss: 12 MB\n"), std::nullopt) << "another unit";
    EXPECT_EQ(parse_smaps_rollup("x\nPss: -1 kB\n"), std::nullopt);
}

TEST(ProcFiles, FixtureTreeListsOnlyReadableProcesses) {
    const std::filesystem::path root = "fixtures/proc/mixed";
    std::vector<std::uint32_t> ids;
    // Each entry must carry a nonzero value in entry.
    for (const ProcessEntry &entry : enumerate_processes_in(root)) {
        ids.push_back(entry.pid);
        EXPECT_NE(entry.entry, 0U) << entry.pid;
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{17, 99, 4242}));

    // Ticks per second and page size: 300 ticks give 300 × 100'000, and 300 pages give 300 × 4096.
    const ProcUnits units{100, 4096};
    const auto odd = identify_process_in(root, 4242);
    ASSERT_TRUE(odd.has_value());
    // Parentheses and blanks in the image path survive into the name.
    EXPECT_EQ(odd->name, "odd (tool)");
    EXPECT_EQ(odd->path, "/opt/My Tools/odd (tool).exe");
    const auto figures = measure_process_in(root, 4242, units);
    ASSERT_TRUE(figures.has_value());
    EXPECT_EQ(figures->cpu_time, 300U * 100'000U);
    EXPECT_EQ(figures->working_set, 300U * 4096U);
    EXPECT_EQ(figures->started, 100U);
    // The short name is read separately and can differ from the image name.
    EXPECT_EQ(figures->short_name, "odd (tool) x");
    EXPECT_FALSE(is_kernel_thread_in(root, 4242));
    EXPECT_EQ(proportional_memory_in(root, 4242), 2735U * 1024U);
    EXPECT_FALSE(proportional_memory_in(root, 99).has_value()) << "no smaps_rollup";

    EXPECT_FALSE(identify_process_in(root, 17).has_value()) << "no image: a kernel thread";
    EXPECT_TRUE(is_kernel_thread_in(root, 17));
    // Named by its link without stat; the unreadable stat leaves it unmeasured, so not listed.
    EXPECT_EQ(identify_process_in(root, 99).value_or(ProcessImage{}).name, "tool");
    EXPECT_FALSE(measure_process_in(root, 99, units).has_value()) << "unreadable stat";
    EXPECT_FALSE(is_kernel_thread_in(root, 99));
    EXPECT_FALSE(identify_process_in(root, 5).has_value()) << "gone";
    EXPECT_FALSE(measure_process_in(root, 5, units).has_value()) << "gone";
    EXPECT_FALSE(is_kernel_thread_in(root, 5));
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(enumerate_processes_in("fixtures/proc/absent").empty());
}

TEST(ProcFiles, NamesFromTheImageOrTheKernelsName) {
    struct Case {
        std::string image;
        std::string comm;
        std::optional<std::string> name;
    };
    // One trailing " (deleted)" is removed, so a doubled suffix keeps one. Images without a usable
    // file name, such as memfd, anon_inode or a bare folder, fall back to the short name. With
    // that short name empty, there is no name.
    const std::vector<Case> cases = {
        {"/usr/bin/dpkg (deleted)", "dpkg", "dpkg"},
        {"/usr/bin/tool", "other", "tool"},
        {"/memfd:sealed-abc (deleted)", "runc:[2:INIT]", "runc:[2:INIT]"},
        {"/memfd:x", "helper", "helper"},
        {"anon_inode:[x]", "anon", "anon"},
        {"/memfd:x (deleted)", "", std::nullopt},
        {"/usr/bin/ (deleted)", "fallback", "fallback"},
        {"/opt/a (deleted) (deleted)", "a", "a (deleted)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(linux_process_name(c.image, c.comm), c.name) << c.image;
}

TEST(ProcFiles, ContainersKnownByTheirControlGroup) {
    const std::string id(64, 'a');
    struct Case {
        std::string cgroup;
        bool in_container;
    };
    // Matches a 64-character id directly under /docker/, or as docker-<id>.scope under
    // system.slice, with deeper folders allowed. Not matched: a 63-character id, a "mydocker"
    // prefix, a run of 'G', user.slice, and docker.service.
    const std::vector<Case> cases = {
        {"4:memory:/docker/" + id + "\n0::/docker/" + id + "\n", true},
        {"0::/system.slice/docker-" + id + ".scope\n", true},
        {"0::/docker/" + id + "/nested\n", true},
        {"0::/system.slice/docker.service\n", false},
        {"0::/user.slice/docker-" + id + "\n", false},
        {"0::/docker/" + id.substr(1) + "\n", false},
        {"0::/mydocker/" + id + "\n", false},
        {"0::/docker/" + std::string(64, 'G') + "\n", false},
        {"0::/\n", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(in_docker_container(c.cgroup), c.in_container) << c.cgroup;
}

TEST(ProcFiles, FixtureHostWithDockerAndDeletedImages) {
    const std::filesystem::path root = "fixtures/proc/docker_host";
    struct Case {
        std::uint32_t pid;
        std::string name;
        std::string path;
        bool docker;
    };
    // Process 302's path keeps the memfd name without " (deleted)", while its name comes from the
    // short name.
    const std::vector<Case> cases = {
        {301, "dpkg", "/usr/bin/dpkg", false},  {302, "runc:init", "/memfd:sealed-runc", true},
        {303, "busybox", "/bin/busybox", true}, {304, "dockerd", "/usr/sbin/dockerd", true},
        {305, "sh", "/usr/bin/sh", false},
    };
    for (const auto &c : cases) {
        const auto process = identify_process_in(root, c.pid);
        ASSERT_TRUE(process.has_value()) << c.pid;
        EXPECT_EQ(process->name, c.name) << c.pid;
        EXPECT_EQ(process->path, c.path) << c.pid;
        EXPECT_EQ(process->docker, c.docker) << c.pid;
    }
    EXPECT_FALSE(identify_process_in(root, 306).has_value()) << "no name at all";
}

// A copy of a program in a folder so deep that the path of the copy is longer than the kernel
// gives for a link. The folder is made and removed one level at a time through descriptors, as
// a call given its whole path fails.
class DeepProgram {
  public:
    // Each level is made and opened relative to the descriptor of the level above, so no call ever
    // receives the long path. The loop stops at the first level that fails to open.
    DeepProgram(const std::filesystem::path &under, const std::filesystem::path &program)
        : name_(program.filename()) {
        levels_.emplace_back(::open(under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int level = 0; level < depth && levels_.back(); ++level) {
            ::mkdirat(levels_.back().get(), level_name.c_str(), 0700);
            levels_.emplace_back(::openat(levels_.back().get(), level_name.c_str(),
                                          O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        // Ready only if every level opened and the copy finished.
        copied_ = levels_.back() && copy(program);
    }
    DeepProgram(const DeepProgram &) = delete;
    DeepProgram &operator=(const DeepProgram &) = delete;
    // The copy goes first, then the folders from the deepest up. Each is removed through its
    // parent's descriptor, since a folder must be empty before it can be removed.
    ~DeepProgram() {
        if (levels_.back())
            ::unlinkat(levels_.back().get(), name_.c_str(), 0);
        while (levels_.size() > 1) {
            levels_.pop_back();
            ::unlinkat(levels_.back().get(), level_name.c_str(), AT_REMOVEDIR);
        }
    }

    bool ready() const { return copied_; }
    int folder() const { return levels_.back().get(); }
    const std::string &name() const { return name_; }

  private:
    // 20 levels of 250-character names plus separators come to about 5020 bytes, past the
    // 4096-byte link limit.
    static constexpr int depth = 20;
    inline static const std::string level_name = std::string(250, 'd');

    // O_EXCL refuses an existing file, and mode 0700 makes the copy runnable. A read error or a
    // short write fails the copy, and end of file reports success.
    bool copy(const std::filesystem::path &program) {
        const UniqueDescriptor from(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
        const UniqueDescriptor to(
            ::openat(folder(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
        if (!from || !to)
            return false;
        std::array<char, 65536> buffer;
        for (;;) {
            const ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
            if (got <= 0)
                return got == 0;
            if (::write(to.get(), buffer.data(), static_cast<std::size_t>(got)) != got)
                return false;
        }
    }

    std::string name_;
    std::vector<UniqueDescriptor> levels_;
    bool copied_ = false;
};

// A started program, killed and reaped when dropped.
class Child {
  public:
    // The child changes into the deep folder first, so "./name" resolves without the long path.
    // The argument 60 keeps sleep alive for the test. If the spawn fails, pid_ is 0, which the
    // test asserts against.
    explicit Child(const DeepProgram &program) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addfchdir_np(&actions, program.folder());
        std::string path = "./" + program.name();
        std::string name = program.name();
        std::string seconds = "60";
        std::array<char *, 3> argv = {name.data(), seconds.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    // Kills and then waits, so no zombie is left behind.
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = 0;
};

// The kernel answers ENAMETOOLONG for an exe link of 4096 bytes or more; the process runs all
// the same and must be listed under the kernel's short name, so that it can be blamed.
TEST(ProcFiles, ProgramPathTooLongForTheLinkIsNamedByItsShortName) {
    const testing::ScratchFolder scratch("quorvane-deep-program");
    const DeepProgram program(scratch.path(), "/usr/bin/sleep");
    ASSERT_TRUE(program.ready());
    const Child child(program);
    ASSERT_GT(child.pid(), 0);
    const auto pid = static_cast<std::uint32_t>(child.pid());

    // Sixteen bytes is enough because the call must fail before anything is written.
    std::array<char, 16> target;
    // Cleared so that a stale ENAMETOOLONG cannot pass the check.
    errno = 0;
    ASSERT_EQ(
        ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target.data(), target.size()),
        -1);
    ASSERT_EQ(errno, ENAMETOOLONG) << "the path must be longer than the kernel gives";

    // With the link unreadable, the name must come from the kernel's short name.
    const auto image = identify_process(pid);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->name, "sleep");

    ProcessSampler sampler = new_process_sampler(1, std::chrono::seconds(10));
    const auto listed = sample_processes(sampler, 1);
    // Searches the listing by pid through a projection on ProcessSample::pid.
    const auto found = std::ranges::find(listed, pid, &ProcessSample::pid);
    ASSERT_NE(found, listed.end());
    EXPECT_EQ(found->name, "sleep");
}

} // namespace
} // namespace quorvane
