// The helper's modes run as root on a caller's behalf: each starts from the fixed environment,
// so no variable of the caller's reaches the code it runs or loads, and from the default process
// state, so no ignored signal, blocked signal, umask or file size limit of the caller's reaches
// it or the programs it starts.

#include "mode_environment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "setup/run_program.hpp"
#include "support/child_process.hpp"
#include "support/private_mounts.hpp"
#include "support/scratch_folder.hpp"
#include "support/test_environment.hpp"

namespace quorvane {
namespace {

TEST(ModeEnvironment, TheProbeSeesTheFixedEnvironmentAlone) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const testing::FakeFramework fake("log-environment\n");
    const testing::ScopedEnvironment unit_path("SYSTEMD_UNIT_PATH", "/home/someone/units");
    const testing::ScopedEnvironment path("PATH", "/home/someone/bin");
    const testing::ScopedEnvironment invocation("INVOCATION_ID", "0123456789abcdef");
    const auto result = testing::run_child(SERVICE_UNDER_TEST, {"--probe-power"});
    ASSERT_TRUE(result);
    const std::vector<std::string> log = fake.log();
    ASSERT_GE(log.size(), 2U);
    EXPECT_EQ(log[1], "environment PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8");
}

// What a caller leaves a process: signals ignored and blocked, a tight umask and file size limit.
void take_on_a_callers_state() {
    std::signal(SIGCHLD, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    sigset_t blocked;
    sigfillset(&blocked);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    umask(077);
    const rlimit small{4096, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &small);
}

// Each mode is entered in a child that took on the caller's state, then starts a program that
// reports what it was given: its ignored and blocked signals, its umask and file size limit.
// run_program must also still see the program end (an ignored SIGCHLD would lose its status).
TEST(ModeEnvironment, EveryModeStartsWithDefaultSignalsUmaskAndNoFileSizeLimit) {
    testing::ScratchFolder scratch("mode-state");
    for (const HelperMode mode :
         {HelperMode::Setup, HelperMode::Teardown, HelperMode::ProbePower, HelperMode::Service}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const auto report = scratch.path() / "report";
        const auto seen = scratch.path() / "seen";
        std::filesystem::remove(seen);
        const pid_t child = fork();
        if (child == 0) {
            take_on_a_callers_state();
            const bool unlimited = enter_mode_environment(mode);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            struct sigaction child_signal {};
            sigaction(SIGCHLD, nullptr, &child_signal);
            sigset_t mask;
            sigprocmask(SIG_SETMASK, nullptr, &mask);
            // Something set later in the mode is still not handed on.
            std::signal(SIGPIPE, SIG_IGN);
            const std::optional<int> code = run_program(
                {"/bin/sh", "-c",
                 "grep -E '^Sig(Blk|Ign)' /proc/self/status > '" + seen.string() + "'; umask >> '" +
                     seen.string() + "'; ulimit -f >> '" + seen.string() + "'; exit 7"});
            std::ofstream out(report);
            out << "unlimited=" << unlimited << "\n"
                << "limit=" << (limit.rlim_cur == RLIM_INFINITY) << "\n"
                << "sigchld=" << (child_signal.sa_handler == SIG_DFL) << "\n"
                << "blocked=" << sigismember(&mask, SIGTERM) << "\n"
                << "code=" << code.value_or(-1) << "\n";
            out.close();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const auto values = testing::read_report(report);
        if (geteuid() == 0) {
            EXPECT_EQ(values.at("unlimited"), "1");
            EXPECT_EQ(values.at("limit"), "1");
        }
        EXPECT_EQ(values.at("sigchld"), "1");
        EXPECT_EQ(values.at("blocked"), "0");
        EXPECT_EQ(values.at("code"), "7");
        // glibc's posix_spawn leaves its own two internal signals (32 and 33) ignored in every
        // child it starts; nothing a caller sets reaches the program.
        constexpr unsigned long long glibc_internal = 0x180000000ULL;
        std::istringstream given(testing::read_text(seen));
        std::string blocked, ignored, mask, size;
        given >> blocked >> blocked >> ignored >> ignored >> mask >> size;
        EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0U);
        EXPECT_EQ(std::stoull(ignored, nullptr, 16) & ~glibc_internal, 0U);
        EXPECT_EQ(mask, "0022");
        if (geteuid() == 0) {
            EXPECT_EQ(size, "unlimited");
        }
    }
}

} // namespace
} // namespace quorvane
