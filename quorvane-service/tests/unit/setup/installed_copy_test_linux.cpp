// The installed copy against another user of the machine: each case lays out /opt in a child
// with a private mount namespace (stand-ins for /opt, /etc/systemd/system and systemctl), runs
// the set-up's registration or the tear-down as root under umask 000, and reports what it left.

#include "setup/service_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/private_mounts.hpp"
#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

using testing::mode_text;
using testing::read_text;
using Report = std::map<std::string, std::string>;

// The paths the report looks at. The child resolves them under the scratch folder mounted at /opt,
// so they are read inside the child.
const std::filesystem::path folder = "/opt/Quorvane";
const std::filesystem::path program = "/opt/Quorvane/quorvane-service";
// One line, as the report holds one value per line.
const std::string helper_text = "the helper as built";

// One scenario. arrange lays out files in the child after the mounts and the earlier unit are in
// place. tear_down picks teardown over register_helper_service. target is what
// installed_helper_path returns. expect checks the report back in the parent.
struct Case {
    const char *name;
    // Lays out /opt (already the stand-in) and the folder outside it.
    std::function<void(const std::filesystem::path &outside, uid_t other)> arrange;
    bool tear_down = false;
    // Defaults to program; the "no folders yet" case points it two folders deeper so set-up has to
    // make both.
    std::filesystem::path target = program;
    std::function<void(const Report &)> expect;
};

// The owner and group both get the same id, and the final chmod gives the exact mode whatever the
// umask was when the file was created.
void write_owned(const std::filesystem::path &path, const std::string &text, uid_t owner,
                 mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    chown(path.c_str(), owner, owner);
    chmod(path.c_str(), mode);
}

// An existing folder is reused and still gets the owner and mode; only a non-folder at the name
// makes create_directory throw.
void make_folder(const std::filesystem::path &path, uid_t owner, mode_t mode) {
    std::filesystem::create_directory(path);
    chown(path.c_str(), owner, owner);
    chmod(path.c_str(), mode);
}

std::string owner_text(const std::filesystem::path &path) {
    struct stat info {};
    // lstat reports a link's own owner rather than its target's; any failure reads as "missing".
    return lstat(path.c_str(), &info) == 0 ? std::to_string(info.st_uid) : "missing";
}

// The entry's kind and mode, then its text when it is a file ("link" for a link).
std::string entry_text(const std::filesystem::path &path) {
    // symlink_status does not follow links, and the link test comes first, so a link to a folder
    // or a file is reported as "link" and never described as its target.
    const auto status = std::filesystem::symlink_status(path);
    if (std::filesystem::is_symlink(status)) {
        return "link";
    }
    if (std::filesystem::is_directory(status)) {
        return "folder " + mode_text(path);
    }
    if (!std::filesystem::exists(status)) {
        return "missing";
    }
    // For example "file 755 theirs" for nobody's program in folder_of_another_user.
    return "file " + mode_text(path) + " " + read_text(path);
}

void expect_refused(const Report &seen) {
    // has_value() is written as a bool, so a refusal shows as "0".
    EXPECT_EQ(seen.at("registered"), "0");
    // Refused before anything was touched: the earlier service was neither stopped nor deleted.
    EXPECT_EQ(seen.at("calls"), "");
    EXPECT_EQ(seen.at("old_unit"), "kept");
}

// /opt/Quorvane is root's, but the program's name is a link to a 0600 root file outside /opt. The
// registration case expects the link replaced and the secret unchanged.
void program_linked_to_a_private_file(const std::filesystem::path &outside, uid_t /*other*/) {
    make_folder(folder, 0, 0755);
    write_owned(outside / "secret", "secret", 0, 0600);
    std::filesystem::create_symlink(outside / "secret", program);
}

void folder_of_another_user(const std::filesystem::path & /*outside*/, uid_t other) {
    make_folder(folder, other, 0755);
    write_owned(program, "theirs", other, 0755);
}

// /opt on a small file system of its own, already full, with an earlier copy in place.
void programs_folder_full(const std::filesystem::path & /*outside*/, uid_t /*other*/) {
    // A 64 KiB tmpfs over /opt, visible only in the child's mount namespace. Its mode 0755 matches
    // the other cases' /opt, so only the lack of space differs.
    ASSERT_EQ(mount("full", "/opt", "tmpfs", 0, "size=64k,mode=0755"), 0);
    make_folder(folder, 0, 0755);
    write_owned(program, "the earlier helper", 0, 0755);
    std::ofstream filler("/opt/filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Up to 64 blocks of 4096 bytes, 256 KiB, which is more than the 64 KiB file system holds.
    // Each flush pushes the block out, so running out of space fails the stream and the next write
    // ends the loop.
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
        filler.flush();
    }
}

std::vector<Case> cases() {
    return {
        // The new copy cannot be written: the earlier service and copy stay as they were.
        {"the programs folder is full", programs_folder_full, false, program,
         [](const Report &seen) {
             expect_refused(seen);
             EXPECT_EQ(seen.at("program"), "file 755 the earlier helper");
             // No half-written new copy is left beside the earlier one.
             EXPECT_EQ(seen.at("leftover"), "missing");
         }},
        {"tear-down removes the new copy that an interrupted set-up left",
         [](const std::filesystem::path &, uid_t) {
             make_folder(folder, 0, 0755);
             write_owned(program, helper_text, 0, 0755);
             // A partial new copy beside the installed one. Tear-down is expected to remove it
             // too, so that the folder empties and goes.
             write_owned(folder / ".quorvane-service.new", "half a hel", 0, 0755);
         },
         true, program, [](const Report &seen) { EXPECT_EQ(seen.at("folder"), "missing"); }},
        {"tear-down keeps a link at the new copy's name",
         [](const std::filesystem::path &outside, uid_t) {
             make_folder(folder, 0, 0755);
             write_owned(outside / "secret", "secret", 0, 0600);
             // Here the new copy's name is a link to a private file, and the case expects the link
             // left in place and the file behind it unchanged.
             std::filesystem::create_symlink(outside / "secret", folder / ".quorvane-service.new");
         },
         true, program,
         [](const Report &seen) {
             EXPECT_EQ(seen.at("leftover"), "link");
             EXPECT_EQ(seen.at("secret"), "file 600 secret");
         }},
        {"the folder is another user's", folder_of_another_user, false, program,
         [](const Report &seen) {
             expect_refused(seen);
             EXPECT_EQ(seen.at("program"), "file 755 theirs");
         }},
        {"the folder is a link to a user's folder",
         [](const std::filesystem::path &outside, uid_t other) {
             make_folder(outside / "home", other, 0755);
             // /opt/Quorvane is a link to nobody's folder outside /opt. home="0" means nothing was
             // written into that folder.
             std::filesystem::create_directory_symlink(outside / "home", folder);
         },
         false, program,
         [](const Report &seen) {
             expect_refused(seen);
             EXPECT_EQ(seen.at("home"), "0");
         }},
        {"the programs folder is writable by others",
         [](const std::filesystem::path &, uid_t) { chmod("/opt", 0777); }, false, program,
         [](const Report &seen) {
             expect_refused(seen);
             // Refused before the folder would have been made.
             EXPECT_EQ(seen.at("folder"), "missing");
         }},
        {"the program is a link to a private file elsewhere", program_linked_to_a_private_file,
         false, program,
         [](const Report &seen) {
             // This registration goes ahead: the link is replaced by a 755 file with the helper's
             // text, and the file it pointed to stays 600 and unchanged.
             EXPECT_EQ(seen.at("registered"), "1");
             EXPECT_EQ(seen.at("secret"), "file 600 secret");
             EXPECT_EQ(seen.at("program"), "file 755 " + helper_text);
             EXPECT_EQ(seen.at("leftover"), "missing");
         }},
        {"no folders yet", [](const std::filesystem::path &, uid_t) {}, false,
         "/opt/programs/Quorvane/quorvane-service",
         [](const Report &seen) {
             EXPECT_EQ(seen.at("registered"), "1");
             // Under umask 000 both made folders and the copy must still come out 755.
             EXPECT_EQ(seen.at("made"), "folder 755");
             EXPECT_EQ(seen.at("made_folder"), "folder 755");
             EXPECT_EQ(seen.at("made_program"), "file 755 " + helper_text);
         }},
        {"tear-down keeps a link at the program's name", program_linked_to_a_private_file, true,
         program,
         [](const Report &seen) {
             EXPECT_EQ(seen.at("program"), "link");
             EXPECT_EQ(seen.at("secret"), "file 600 secret");
         }},
        {"tear-down in another user's folder", folder_of_another_user, true, program,
         [](const Report &seen) {
             EXPECT_EQ(seen.at("program"), "file 755 theirs");
             // The folder is still nobody's, and nobody's program is still there.
             EXPECT_EQ(seen.at("folder_owner"), seen.at("other"));
         }},
        {"tear-down removes the copy and its emptied folder",
         [](const std::filesystem::path &, uid_t) {
             make_folder(folder, 0, 0755);
             write_owned(program, helper_text, 0, 0755);
         },
         true, program, [](const Report &seen) { EXPECT_EQ(seen.at("folder"), "missing"); }},
        {"tear-down keeps a folder that holds other files",
         [](const std::filesystem::path &, uid_t) {
             make_folder(folder, 0, 0755);
             write_owned(program, helper_text, 0, 0755);
             write_owned(folder / "notes.txt", "kept", 0, 0644);
         },
         true, program,
         [](const Report &seen) {
             EXPECT_EQ(seen.at("program"), "missing");
             // Only the copy goes; notes.txt keeps the folder, which keeps its 755 mode.
             EXPECT_EQ(seen.at("folder"), "folder 755");
         }},
    };
}

TEST(InstalledCopyAgainstAnotherUser, RefusesWhatOthersCouldChangeAndNeverWritesThroughALink) {
    const passwd *nobody = getpwnam("nobody");
    // chown, the mounts and running as root all need root, and the cases need a second user's uid.
    if (geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root and the user nobody";
    }
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // A new scratch folder for each case, so no case sees another's files or logs.
        testing::ScratchFolder scratch("installed-copy");
        const auto root = scratch.path();
        // /opt, the units folder and outside are set to 0755 explicitly, so the test process's
        // umask cannot make them writable by others. Only one case opens /opt to 0777 on purpose.
        for (const char *name : {"opt", "units", "outside"}) {
            std::filesystem::create_directory(root / name);
            chmod((root / name).c_str(), 0755);
        }
        const auto log = root / "systemctl.log";
        // The script mounted at /usr/bin/systemctl logs its arguments, one call per line. It exits
        // 3 for is-active and 0 for every other command.
        testing::write_script(root / "systemctl", "#!/bin/sh\necho \"$*\" >> '" + log.string() +
                                                      "'\ncase \"$1\" in is-active) exit 3;; "
                                                      "esac\nexit 0\n");
        const auto source = root / "quorvane-service";
        // The helper's text is helper_text, so a placed copy can be recognised in the report.
        testing::write_script(source, helper_text);
        // The report lies in the scratch folder outside the mounted paths, so the parent can read
        // what the child wrote.
        const auto report = root / "report";
        // The lambda runs in a child with its own mount namespace; its return value comes back as
        // code.
        const int code = testing::in_private_mounts([&] {
            if (!testing::stand_in("/opt", root / "opt") ||
                !testing::stand_in("/etc/systemd/system", root / "units") ||
                !testing::stand_in("/usr/bin/systemctl", root / "systemctl")) {
                // cannot_isolate turns a failed mount into a skip rather than a failure.
                return testing::cannot_isolate;
            }
            // An earlier registration, which only a set-up that goes ahead may remove.
            const std::filesystem::path old_unit = "/etc/systemd/system/quorvane-helper.service";
            // Written after the mounts, so it lands in the scratch units folder. expect_refused
            // then requires it to be "kept".
            std::ofstream(old_unit) << "[Service]\n";
            c.arrange(root / "outside", nobody->pw_uid);
            // Set after arrange, so only the set-up itself runs under umask 000 and the modes in
            // the report come from it.
            umask(0);
            SetupPlatform platform = platform_setup();
            platform.helper_path = [&] {
                return std::expected<std::filesystem::path, SetupError>(source);
            };
            platform.installed_helper_path = [&] { return c.target; };
            // The pauses are skipped so the stop-and-delete waits cost no time.
            platform.sleep = [](std::chrono::milliseconds) {};
            std::ofstream out(report);
            if (c.tear_down) {
                out << "torn_down=" << teardown(platform).has_value() << "\n";
            } else {
                out << "registered=" << register_helper_service(platform).has_value() << "\n";
            }
            std::string calls = read_text(log);
            // Newlines become ';' so the whole systemctl log fits on one report line.
            std::replace(calls.begin(), calls.end(), '\n', ';');
            // Every key is written in every case, so the expect functions can call at() for any
            // key without it throwing.
            out << "calls=" << calls << "\n"
                << "old_unit=" << (std::filesystem::exists(old_unit) ? "kept" : "removed") << "\n"
                << "folder=" << entry_text(folder) << "\n"
                << "folder_owner=" << owner_text(folder) << "\n"
                << "other=" << nobody->pw_uid << "\n"
                << "program=" << entry_text(program) << "\n"
                << "leftover=" << entry_text(folder / ".quorvane-service.new") << "\n"
                << "secret=" << entry_text(root / "outside" / "secret") << "\n"
                << "home="
                << (std::filesystem::exists(root / "outside" / "home")
                        ? std::to_string(std::distance(
                              std::filesystem::directory_iterator(root / "outside" / "home"),
                              std::filesystem::directory_iterator()))
                        : "missing")
                << "\n"
                << "made=" << entry_text("/opt/programs") << "\n"
                << "made_folder=" << entry_text("/opt/programs/Quorvane") << "\n"
                << "made_program=" << entry_text("/opt/programs/Quorvane/quorvane-service") << "\n";
            // 0 tells the parent the report is complete; anything else fails the ASSERT below.
            return 0;
        });
        if (code == testing::cannot_isolate) {
            GTEST_SKIP() << "no private mount namespace here";
        }
        ASSERT_EQ(code, 0);
        // read_report turns the key=value lines back into the map each case checks.
        c.expect(testing::read_report(report));
    }
}

} // namespace
} // namespace quorvane
