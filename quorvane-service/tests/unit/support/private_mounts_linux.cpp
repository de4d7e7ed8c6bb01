#include "support/private_mounts.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::testing {

namespace {

std::unexpected<std::string> failed(const std::string &step) {
    return std::unexpected(step + ": " + std::strerror(errno));
}

// Whether a mount at "/" of this process's view is shared with a peer group, or that cannot be
// read.
bool root_mount_shared() {
    std::istringstream lines(read_text("/proc/self/mountinfo"));
    bool seen = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point, options, tag;
        fields >> id >> parent >> device >> root >> mount_point >> options;
        if (mount_point != "/") {
            continue;
        }
        seen = true;
        while (fields >> tag && tag != "-") {
            if (tag.rfind("shared:", 0) == 0) {
                return true;
            }
        }
    }
    return !seen;
}

// In a chroot: binds "/" onto itself and moves this process onto the bind, where "/" is a mount
// that can be made private. A bind made under a shared mount reaches that mount's peers in other
// namespaces, so a first bind without what is mounted below tells whether that happens, and is
// taken back at once (its removal reaches them too).
std::expected<void, std::string> bind_the_root_onto_itself() {
    if (mount("/", "/", nullptr, MS_BIND, nullptr) != 0) {
        return failed("binding the root onto itself");
    }
    const bool shared = root_mount_shared();
    // "/.." steps onto the mount stacked on the root; "/" alone does not.
    if (umount2("/..", MNT_DETACH) != 0) {
        return failed("taking the trial bind back");
    }
    if (shared) {
        return std::unexpected(std::string("the root is a folder of a mount shared with other "
                                           "namespaces"));
    }
    if (mount("/", "/", nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        return failed("binding the root onto itself");
    }
    if (chdir("/..") != 0 || chroot(".") != 0 || chdir("/") != 0) {
        return failed("moving onto the bound root");
    }
    return {};
}

} // namespace

std::expected<void, std::string> enter_private_mount_namespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        return failed("unshare");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        return {};
    }
    if (errno != EINVAL) {
        return failed("making the root private");
    }
    if (auto bound = bind_the_root_onto_itself(); !bound) {
        return bound;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failed("making the bound root private");
    }
    return {};
}

int in_private_mounts(const std::function<int()> &body) {
    const pid_t child = fork();
    if (child == 0) {
        if (!enter_private_mount_namespace()) {
            _exit(cannot_isolate);
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool stand_in(const char *target, const std::filesystem::path &replacement) {
    return mount(replacement.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

std::string read_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_script(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0755);
}

std::string mode_text(const std::filesystem::path &path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return "missing";
    }
    std::ostringstream text;
    text << std::oct << (info.st_mode & 07777);
    return text.str();
}

std::map<std::string, std::string> read_report(const std::filesystem::path &path) {
    std::map<std::string, std::string> report;
    std::istringstream lines(read_text(path));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            report[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return report;
}

} // namespace quorvane::testing
