#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "shared/shared_section.hpp"
#include "support/child_process.hpp"
#include "support/private_mounts.hpp"
#include "support/record_waits.hpp"
#include "support/test_environment.hpp"

extern char **environ;

// The service as systemd starts it (INVOCATION_ID set), with the fake framework, read through the
// application's reader, and stopped with SIGTERM. Its pid file goes into the test process's own
// /run (see framework_place_linux.cpp).

namespace quorvane {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path runtime_folder = "/run/quorvane";
const std::filesystem::path pid_file = runtime_folder / "helper.pid";
const std::string invocation = "INVOCATION_ID=0123456789abcdef0123456789abcdef";

// No runtime folder yet, as before the first start of the unit.
void remove_runtime_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(runtime_folder, ignored);
}

// How long any one step (a start, a publication, a stop) may take: it takes a few hundred ms here,
// and a loaded machine must meet the limit too.
constexpr auto step_limit = 30s;

// A started service process; whatever happens, it is killed and reaped at the end.
class ServiceProcess {
  public:
    ServiceProcess(const std::vector<std::string> &extra_environment) {
        std::vector<std::string> environment = extra_environment;
        for (char **entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        std::vector<char *> envp;
        for (std::string &entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string program = SERVICE_UNDER_TEST;
        char *argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        started_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;
    ~ServiceProcess() {
        if (started_ && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }

    // The exit code once it has ended within the limit, else nothing.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = 0;
    bool started_ = false;
    bool reaped_ = false;
};

std::size_t entries_in(const std::filesystem::path &folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

TEST(ServiceEndToEnd, PublishesEveryOneAndAHalfSecondsAndStopsOnSigterm) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const testing::FakeFramework fake(testing::service_registers);
    remove_runtime_folder();
    ServiceProcess service({invocation});
    ASSERT_TRUE(service.started());

    const auto view = testing::open_when_created(step_limit);
    ASSERT_TRUE(view);
    const HelperReading first = testing::next_record(*view, 0, step_limit);
    ASSERT_TRUE(first);
    // Running is reported before the section exists.
    EXPECT_EQ(testing::read_file(pid_file), std::to_string(service.pid()) + "\n");
    // Made where it was missing, whatever the umask of whoever started the service.
    EXPECT_EQ(testing::mode_text(runtime_folder), "755");
    EXPECT_EQ(first->layout_version, 4U);
    EXPECT_EQ(first->helper_revision, 5U);
    EXPECT_EQ(first->package_celsius, 65.0F);
    EXPECT_TRUE(std::isnan(first->package_watts));

    const HelperReading second = testing::next_record(*view, first->published_ms, step_limit);
    ASSERT_TRUE(second);
    const std::uint64_t interval = second->published_ms - first->published_ms;
    EXPECT_GE(interval, 1500U);
    EXPECT_LT(interval, 3000U);
    EXPECT_EQ(second->sequence, first->sequence + 2);
    // 1 J per sample over about 1.5 s.
    EXPECT_NEAR(second->package_watts, 1000.0F / static_cast<float>(interval), 0.01F);
    testing::expect_zones_of_service_registers(*second);

    // Stopped while it waits. How soon the stop is seen is the sampling loop's test, in one
    // process: here a loaded machine's teardown of a sanitized process would swamp the figure.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
    const std::optional<int> exit_code = service.wait(step_limit);
    ASSERT_TRUE(exit_code);
    EXPECT_EQ(*exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(pid_file));
    // The last record stays readable through the view the reader holds.
    const HelperReading last = read_shared_record(*view);
    ASSERT_TRUE(last);
    EXPECT_GE(last->published_ms, second->published_ms);
    // The name is withdrawn: a new open fails until a service creates it again.
    EXPECT_FALSE(open_shared_record());
}

TEST(ServiceEndToEnd, WithoutTheFrameworkRecordsCarryNoReadings) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const testing::NoFramework none;
    ServiceProcess service({invocation});
    ASSERT_TRUE(service.started());
    const auto view = testing::open_when_created(step_limit);
    ASSERT_TRUE(view);
    const HelperReading reading = testing::next_record(*view, 0, step_limit);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->zone_count, 0U);
    EXPECT_TRUE(std::isnan(reading->package_celsius));
    EXPECT_TRUE(std::isnan(reading->package_watts));
    EXPECT_TRUE(std::isnan(reading->tjmax_celsius));
    ASSERT_EQ(kill(service.pid(), SIGINT), 0);
    EXPECT_EQ(service.wait(step_limit), 0);
}

// Another user made the record's name first: the service says so, fails, and leaves the name to
// its owner instead of running on without publishing.
TEST(ServiceEndToEnd, ANameTakenByAnotherUserFailsTheService) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const testing::NoFramework none;
    const std::string squatted = "/dev/shm/QuorvaneTemperature";
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_FALSE(std::filesystem::exists(squatted));
    testing::write_file(squatted, std::string(232, '\x7f'));
    ASSERT_EQ(chown(squatted.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(squatted.c_str(), 0666), 0);

    const testing::ScopedEnvironment manager("INVOCATION_ID", "00112233445566778899aabbccddeeff");
    const auto service = testing::run_child(SERVICE_UNDER_TEST, {});
    struct stat after {};
    const bool still_there = stat(squatted.c_str(), &after) == 0;
    const std::string left = testing::read_file(squatted);
    std::filesystem::remove(squatted);

    ASSERT_TRUE(service);
    EXPECT_EQ(service->exit_code, 2);
    EXPECT_EQ(service->errors.rfind("Error: ", 0), 0U) << service->errors;
    EXPECT_NE(service->errors.find("another user"), std::string::npos) << service->errors;
    ASSERT_TRUE(still_there);
    EXPECT_EQ(after.st_uid, nobody->pw_uid);
    EXPECT_EQ(left, std::string(232, '\x7f'));
    // Stopped is reported: no pid file claims a running helper.
    EXPECT_FALSE(std::filesystem::exists(pid_file));
}

// The pid file's folder is /run/quorvane alone, and it is used only when it and /run are root's
// alone: otherwise the service gets no pid file, and, unable to report that it runs, ends.
TEST(ServiceEndToEnd, ThePidFileGoesOnlyIntoARuntimeFolderThatIsRootsAlone) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    struct Case {
        const char *name;
        std::function<void(const std::filesystem::path &elsewhere)> arrange;
    };
    const uid_t other = nobody->pw_uid;
    const Case cases[] = {
        {"writable by others",
         [](const std::filesystem::path &) {
             std::filesystem::create_directory(runtime_folder);
             chmod(runtime_folder.c_str(), 0777);
         }},
        {"another user's",
         [other](const std::filesystem::path &) {
             std::filesystem::create_directory(runtime_folder);
             ASSERT_EQ(chown(runtime_folder.c_str(), other, other), 0);
             chmod(runtime_folder.c_str(), 0755);
         }},
        {"a link to root's folder",
         [](const std::filesystem::path &elsewhere) {
             std::filesystem::create_directory_symlink(elsewhere, runtime_folder);
         }},
    };
    const testing::NoFramework none;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        remove_runtime_folder();
        const testing::TemporaryFolder scratch("runtime-case");
        const auto elsewhere = scratch.path() / "elsewhere";
        std::filesystem::create_directory(elsewhere);
        chmod(elsewhere.c_str(), 0755);
        c.arrange(elsewhere);
        ServiceProcess service({invocation});
        ASSERT_TRUE(service.started());
        EXPECT_TRUE(service.wait(step_limit).has_value());
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pid_file)));
        EXPECT_EQ(entries_in(elsewhere), 0U);
        std::filesystem::remove(runtime_folder);
    }
}

// Whoever starts service mode, with INVOCATION_ID set so that it runs as the service, steers
// nothing by its environment: RUNTIME_DIRECTORY names no folder that root would make or write
// into, and the service and what it loads see the fixed environment and INVOCATION_ID alone.
TEST(ServiceEndToEnd, TheCallersEnvironmentNamesNoFolderAndReachesNothing) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const testing::FakeFramework fake(std::string("log-environment\n") +
                                      testing::service_registers);
    remove_runtime_folder();
    const testing::TemporaryFolder scratch("named-runtime");
    chmod(scratch.path().c_str(), 0755);
    const auto missing = scratch.path() / "made-by-root";
    const auto root_only = scratch.path() / "root-only";
    std::filesystem::create_directory(root_only);
    chmod(root_only.c_str(), 0755);
    for (const auto &named : {missing, root_only}) {
        SCOPED_TRACE(named.string());
        ServiceProcess service({invocation, "RUNTIME_DIRECTORY=" + named.string(),
                                "SYSTEMD_UNIT_PATH=/home/someone/units", "PATH=/home/someone/bin"});
        ASSERT_TRUE(service.started());
        ASSERT_TRUE(testing::open_when_created(step_limit));
        EXPECT_EQ(testing::read_file(pid_file), std::to_string(service.pid()) + "\n");
        ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
        EXPECT_EQ(service.wait(step_limit), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(entries_in(root_only), 0U);
    const std::vector<std::string> log = fake.log();
    ASSERT_GE(log.size(), 2U);
    EXPECT_EQ(log[1], "environment PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 " + invocation);
}

// A link planted at the name of the new pid file is never written through.
TEST(ServiceEndToEnd, ALinkAtThePidFilesNewNameIsNotWrittenThrough) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const testing::NoFramework none;
    remove_runtime_folder();
    std::filesystem::create_directory(runtime_folder);
    chmod(runtime_folder.c_str(), 0755);
    const testing::TemporaryFolder elsewhere("elsewhere");
    const auto victim = elsewhere.path() / "victim";
    testing::write_file(victim, "kept");
    std::filesystem::create_symlink(victim, runtime_folder / "helper.pid.new");
    ServiceProcess service({invocation});
    ASSERT_TRUE(service.started());
    ASSERT_TRUE(testing::open_when_created(step_limit));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(pid_file)));
    EXPECT_EQ(testing::read_file(pid_file), std::to_string(service.pid()) + "\n");
    EXPECT_EQ(testing::read_file(victim), "kept");
    ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
    EXPECT_EQ(service.wait(step_limit), 0);
}

// Started from a console rather than by the service manager. (Under Wine the dispatcher's answer
// to a console start is Wine's own affair, and can meet the control pipe of another test's
// service, so this runs on Linux only.)
TEST(ServiceEndToEnd, ConsoleStartIsNotAService) {
    const testing::ScopedEnvironment no_manager("INVOCATION_ID", std::nullopt);
    const auto console = testing::run_child(SERVICE_UNDER_TEST, {"--Setup"});
    ASSERT_TRUE(console);
    EXPECT_EQ(console->exit_code, 1);
    EXPECT_EQ(console->errors.rfind("Error: ", 0), 0U) << console->errors;
    EXPECT_EQ(std::count(console->errors.begin(), console->errors.end(), '\n'), 1);
    EXPECT_TRUE(console->output.empty());
}

} // namespace
} // namespace quorvane
