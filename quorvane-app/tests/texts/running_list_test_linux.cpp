// The running list over a real process table: in a pid namespace of its own, a processor hog
// started after idle processes (so with the highest id there, the last one listed) must head the
// list (Linux lists /proc with no fixed-size buffer, so a few hundred processes show as much as
// thousands would); and a process whose executable's name holds a TAB is listed under its name
// without it.

#include "cadences.hpp"
#include "texts/running_list.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "processes/process_sampler.hpp"

namespace quorvane {
namespace {

constexpr int idle_processes = 200;
constexpr int refused = 77; // the system would not make the namespaces

bool write_text(const char *path, const std::string &text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// A pid and a mount namespace, inside a user namespace of its own unless already root.
bool enter_namespaces() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const int flags = CLONE_NEWPID | CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER);
    if (unshare(flags) != 0) {
        return false;
    }
    return uid == 0 || (write_text("/proc/self/setgroups", "deny") &&
                        write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                        write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"));
}

// Whether every process of the namespace but this one and the hog sleeps: the idle ones have
// finished starting and use no processor time any more.
bool settled(pid_t hog) {
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        const int pid = std::atoi(name.c_str());
        if (pid <= 0 || pid == hog || pid == getpid()) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'S') {
            return false;
        }
    }
    return true;
}

// The processor time that a process has had, in clock ticks; absent once it is gone.
std::optional<long long> processor_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // After the name: state, then fields 4 to 13, then utime and stime.
    std::istringstream fields(text.substr(close + 2));
    std::string skipped;
    for (int field = 3; field <= 13; ++field) {
        fields >> skipped;
    }
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system)) {
        return std::nullopt;
    }
    return user + system;
}

// The namespace's first process: its end ends every process in it, the hog included.
int first_process_of_namespace() {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        return refused;
    }
    // A shell starts the idle processes (sleep) and then the hog, so the hog's id is the highest;
    // it says when they are all there and then sleeps too. Spawned, not forked: this process is
    // large, a shell's forks are cheap.
    const std::string script = "i=0; while [ $i -lt " + std::to_string(idle_processes) +
                               " ]; do sleep 600 & i=$((i + 1)); done; "
                               "sh -c 'while :; do :; done' & echo $!; exec sleep 600";
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
    pid_t shell = 0;
    const int spawned =
        posix_spawn(&shell, "/bin/sh", &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    std::string hog_line;
    char c = 0;
    while (spawned == 0 && read(ready[0], &c, 1) == 1 && c != '\n') {
        hog_line += c;
    }
    close(ready[0]);
    const pid_t hog = std::atoi(hog_line.c_str());
    if (hog <= idle_processes) {
        return 3;
    }
    for (int wait = 0; wait < 600 && !settled(hog); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The hog runs all the time between the two samples, this process only while it samples
    // and looks at the hog's time: a second of the hog's own between them leaves it ahead
    // however loaded the machine, and however long a loaded machine takes to give it one.
    ProcessSampler sampler = new_process_sampler(
        static_cast<std::uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)), cadences::share_period);
    const std::optional<long long> hog_start = processor_ticks(hog);
    const auto first_sample = std::chrono::steady_clock::now();
    sample_processes(sampler, 0);
    const long long one_second = sysconf(_SC_CLK_TCK);
    for (int wait = 0; wait < 1200 && hog_start; ++wait) {
        const std::optional<long long> hog_now = processor_ticks(hog);
        if (!hog_now || *hog_now - *hog_start >= one_second) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Snapshot snapshot;
    const auto between = std::chrono::steady_clock::now() - first_sample;
    snapshot.processes = sample_processes(
        sampler, static_cast<std::uint64_t>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(between).count()));
    const std::vector<Culprit> list = build_running_list(snapshot, Classification{});
    const std::string hog_name = std::filesystem::canonical("/bin/sh").filename().string();
    if (list.empty()) {
        return 4;
    }
    return list[0].name == hog_name && list[0].cpu > 0.0F ? 0 : 5;
}

int wait_code(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(RunningListOfARealProcessTable, HogStartedAfterTheOthersLeadsTheList) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!enter_namespaces()) {
            _exit(refused);
        }
        const pid_t first = fork();
        if (first < 0) {
            _exit(refused);
        }
        if (first == 0) {
            _exit(first_process_of_namespace());
        }
        _exit(wait_code(first));
    }
    const int code = wait_code(child);
    if (code == refused) {
        GTEST_SKIP() << "the system refuses a pid namespace here (unshare)";
    }
    // 3: the hog's id not beyond the idle ones; 4: an empty list; 5: the hog not on top.
    EXPECT_EQ(code, 0);
}

// A copy of sleep whose file name holds a TAB, started from a folder of its own.
class TabNamedProcess {
  public:
    TabNamedProcess() {
        char pattern[] = "/tmp/quorvane-tab-name-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        folder_ = pattern;
        const std::filesystem::path image = folder_ / "tab\tsleep";
        std::error_code error;
        std::filesystem::copy_file("/bin/sleep", image, error);
        const char *argv[] = {"tab\tsleep", "600", nullptr};
        if (error || posix_spawn(&pid_, image.c_str(), nullptr, nullptr,
                                 const_cast<char *const *>(argv), environ) != 0) {
            pid_ = 0;
        }
    }
    TabNamedProcess(const TabNamedProcess &) = delete;
    TabNamedProcess &operator=(const TabNamedProcess &) = delete;
    ~TabNamedProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait_code(pid_);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    pid_t pid() const { return pid_; }

  private:
    std::filesystem::path folder_;
    pid_t pid_ = 0;
};

TEST(RunningListOfAFullMachine, AProcessNamedWithATabIsListedWithoutIt) {
    TabNamedProcess process;
    ASSERT_GT(process.pid(), 0);
    ProcessSampler sampler = new_process_sampler(
        static_cast<std::uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)), cadences::share_period);
    // The exe link names the copy once the child has executed it: sample until then.
    Snapshot snapshot;
    for (int attempt = 0; attempt < 200 && snapshot.processes.empty(); ++attempt) {
        for (const ProcessSample &sample : sample_processes(sampler, 0)) {
            if (sample.pid == static_cast<std::uint32_t>(process.pid()) &&
                sample.name.ends_with("sleep") && sample.name != "sleep") {
                snapshot.processes.push_back(sample);
            }
        }
        if (snapshot.processes.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_EQ(snapshot.processes.size(), 1U);
    EXPECT_EQ(snapshot.processes[0].name, "tab\tsleep"); // the sampler keeps the name as it is
    const std::vector<Culprit> list = build_running_list(snapshot, Classification{});
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].name, "tabsleep");
}

} // namespace
} // namespace quorvane
