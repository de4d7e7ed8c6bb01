// The set-up as root runs it, with a caller that tries to steer it: a "ProgramFiles", a PATH and
// systemctl's own variables of its own and umask 000. The registration runs in a child with a
// private mount namespace whose /opt, /etc/systemd/system and /usr/bin/systemctl are stand-ins, so
// the real system is never touched.

#include "setup/driver_installer.hpp"
#include "setup/service_setup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "support/child_process.hpp"
#include "support/private_mounts.hpp"
#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

using testing::cannot_isolate;
using testing::in_private_mounts;
using testing::mode_text;
using testing::read_report;
using testing::read_text;
using testing::stand_in;
using testing::write_script;

// Covers a full registration against a caller who has changed the umask, ProgramFiles, PATH and
// systemd's variables. It checks the resulting modes, the ExecStart line and the caller's folders,
// and that each systemctl call saw only PATH and LANG.
TEST(SetupAgainstAHostileCaller, InstallsUnderOptWithItsOwnModesAndTheRealSystemctl) {
    // The mounts below need root, and /usr/bin/systemctl must already exist because a file is
    // mounted over that path inside the child.
    if (geteuid() != 0 || access("/usr/bin/systemctl", X_OK) != 0) {
        GTEST_SKIP() << "needs root and a systemctl to stand in for";
    }
    testing::ScratchFolder scratch("hostile-setup");
    const auto root = scratch.path();
    // opt and units are mounted over /opt and /etc/systemd/system; hostile-programs and
    // hostile-bin are where the caller's variables point, and hostile-programs must still be empty
    // at the end.
    for (const char *folder : {"opt", "units", "hostile-programs", "hostile-bin"}) {
        std::filesystem::create_directory(root / folder);
    }
    // This fixes /opt's own mode whatever the test process's umask is, so only the modes of what
    // the set-up creates depend on the code under test.
    chmod((root / "opt").c_str(), 0755);
    const auto log = root / "systemctl.log";
    // The stand-in answers "not active", so the new service is started. It logs each call with
    // the environment it was given.
    write_script(root / "systemctl", "#!/bin/sh\necho \"$*\" >> '" + log.string() +
                                         "'\n(printf 'env '; tr '\\0' ' ' " +
                                         "< /proc/$$/environ; echo) >> '" + log.string() +
                                         "'\ncase \"$1\" in is-active) exit 3;; esac\nexit 0\n");
    // A systemctl reached through PATH writes "hostile" into the same log, so the search for that
    // word further down catches any call that did not use /usr/bin/systemctl.
    write_script(root / "hostile-bin" / "systemctl",
                 "#!/bin/sh\necho \"hostile $*\" >> '" + log.string() + "'\nexit 0\n");
    const auto source = root / "quorvane-service";
    // The file the set-up is handed as the helper. Its installed path under /opt/Quorvane is
    // checked for mode 755.
    write_script(source, "#!/bin/sh\nexit 0\n");
    // The child writes key=value lines here, because its results have to cross back to this
    // process; read_report turns them into a lookup table.
    const auto report = root / "report";

    // The lambda's return value becomes the exit code; cannot_isolate means the mounts failed, and
    // that becomes a skip rather than a failure.
    const int code = in_private_mounts([&] {
        if (!stand_in("/opt", root / "opt") || !stand_in("/etc/systemd/system", root / "units") ||
            !stand_in("/usr/bin/systemctl", root / "systemctl")) {
            return cannot_isolate;
        }
        // With umask 0, a file created as 0666 would show as 666 rather than 644, so the expected
        // 755/644 prove the code sets modes itself.
        umask(0);
        setenv("ProgramFiles", (root / "hostile-programs").c_str(), 1);
        setenv("PATH", (root / "hostile-bin").c_str(), 1);
        setenv("SYSTEMD_UNIT_PATH", (root / "hostile-programs").c_str(), 1);
        setenv("SYSTEMCTL_INSTALL_CLIENT_SIDE", "1", 1);
        // The real platform hooks are kept, apart from helper_path and sleep, so systemctl is
        // reached the way the program reaches it.
        SetupPlatform platform = platform_setup();
        platform.helper_path = [&] {
            return std::expected<std::filesystem::path, SetupError>(source);
        };
        // Any wait the registration asks for returns at once.
        platform.sleep = [](std::chrono::milliseconds) {};
        const auto registered = register_helper_service(platform);
        const auto unit = std::filesystem::path("/etc/systemd/system/quorvane-helper.service");
        // The report is written inside the child, while /opt and /etc/systemd/system still show
        // the mounted folders.
        std::ofstream out(report);
        // Bools stream as 1 or 0 here, which is why the checks compare with "1".
        out << "registered=" << registered.has_value() << "\n"
            << "folder=" << mode_text("/opt/Quorvane") << "\n"
            << "binary=" << mode_text("/opt/Quorvane/quorvane-service") << "\n"
            << "unit=" << mode_text(unit) << "\n"
            << "hostile_empty=" << std::filesystem::is_empty(root / "hostile-programs") << "\n";
        std::istringstream lines(read_text(unit));
        for (std::string line; std::getline(lines, line);) {
            // rfind at position 0 tests for a prefix, and substr(10) drops the 10 characters of
            // "ExecStart=", leaving the quoted path.
            if (line.rfind("ExecStart=", 0) == 0) {
                out << "exec_start=" << line.substr(10) << "\n";
            }
        }
        return 0;
    });
    if (code == cannot_isolate) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    ASSERT_EQ(code, 0);
    const auto seen = read_report(report);
    EXPECT_EQ(seen.at("registered"), "1");
    EXPECT_EQ(seen.at("folder"), "755");
    EXPECT_EQ(seen.at("binary"), "755");
    EXPECT_EQ(seen.at("unit"), "644");
    EXPECT_EQ(seen.at("hostile_empty"), "1");
    // count guards at(), which would throw; a missing ExecStart line becomes "" and fails the
    // comparison instead.
    EXPECT_EQ(seen.count("exec_start") ? seen.at("exec_start") : "",
              "\"/opt/Quorvane/quorvane-service\"");
    const std::string calls = read_text(log);
    EXPECT_EQ(calls.find("hostile"), std::string::npos) << calls;
    EXPECT_NE(calls.find("enable quorvane-helper.service"), std::string::npos) << calls;
    EXPECT_NE(calls.find("start quorvane-helper.service"), std::string::npos) << calls;
    // Every call got the fixed environment and nothing of the caller's.
    std::istringstream lines(calls);
    int environments = 0;
    for (std::string line; std::getline(lines, line);) {
        // tr turns each NUL terminator of /proc/$$/environ into a space, hence the trailing space:
        // exactly PATH and LANG, in that order, and nothing else.
        if (line.rfind("env ", 0) == 0) {
            ++environments;
            EXPECT_EQ(line, "env PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 ");
        }
    }
    // is-active, enable and start each log one env line, so three is the least a full registration
    // produces.
    EXPECT_GE(environments, 3);
}

// Tear-down as the program runs it, handed an environment that would make systemctl act on
// units of the caller's choosing: systemctl gets the fixed environment alone.
TEST(SetupAgainstAHostileCaller, TeardownGivesSystemctlOnlyTheFixedEnvironment) {
    if (geteuid() != 0 || access("/usr/bin/systemctl", X_OK) != 0) {
        GTEST_SKIP() << "needs root and a systemctl to stand in for";
    }
    testing::ScratchFolder scratch("hostile-teardown");
    const auto root = scratch.path();
    for (const char *folder : {"opt", "units", "hostile-units"}) {
        std::filesystem::create_directory(root / folder);
        chmod((root / folder).c_str(), 0755);
    }
    // The unit file is visible inside the child as /etc/systemd/system/quorvane-helper.service.
    std::ofstream(root / "units" / "quorvane-helper.service") << "[Service]\n";
    const auto log = root / "systemctl.log";
    // Each call logs "<first argument>: " followed by its whole environment on one line.
    write_script(root / "systemctl",
                 "#!/bin/sh\n(printf '%s: ' \"$1\"; tr '\\0' ' ' < /proc/$$/environ; "
                 "echo) >> '" +
                     log.string() + "'\nexit 0\n");
    const int code = in_private_mounts([&] {
        if (!stand_in("/opt", root / "opt") || !stand_in("/etc/systemd/system", root / "units") ||
            !stand_in("/usr/bin/systemctl", root / "systemctl")) {
            return cannot_isolate;
        }
        setenv("SYSTEMD_UNIT_PATH", (root / "hostile-units").c_str(), 1);
        setenv("SYSTEMCTL_INSTALL_CLIENT_SIDE", "1", 1);
        setenv("PATH", (root / "hostile-units").c_str(), 1);
        // run_child passes on this process's environment, so the built service receives the
        // changed variables. If it cannot start, the child exits with 1.
        const auto result = testing::run_child(SERVICE_UNDER_TEST, {"--teardown"});
        return result ? result->exit_code : 1;
    });
    if (code == cannot_isolate) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    ASSERT_EQ(code, 0);
    const std::string calls = read_text(log);
    EXPECT_NE(calls.find("disable: "), std::string::npos) << calls;
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);) {
        // Every logged call is checked, not only the disable.
        EXPECT_EQ(line.substr(line.find(": ") + 2),
                  "PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 ");
    }
}

// The signature check is osslsigncode's own, not whatever PATH names first.
TEST(SetupAgainstAHostileCaller, TheSignatureCheckIgnoresAProgramOnPath) {
    testing::ScratchFolder scratch("hostile-check");
    // This script exits 0, so a check that ran it from PATH would accept the file.
    write_script(scratch.path() / "osslsigncode", "#!/bin/sh\nexit 0\n");
    const auto file = scratch.path() / "unsigned.exe";
    // "MZ" followed by 4096 zero bytes carries no signature, so a real check must reject it.
    std::ofstream(file, std::ios::binary) << "MZ" << std::string(4096, '\0');
    const char *saved = std::getenv("PATH");
    const std::string kept = saved != nullptr ? saved : "";
    setenv("PATH", scratch.path().c_str(), 1);
    const auto verified = verify_signature(file);
    // PATH is restored before the assertions, so a failure does not leave later tests with the
    // scratch PATH.
    setenv("PATH", kept.c_str(), 1);
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), InstallerError::Unsigned);
}

} // namespace
} // namespace quorvane
