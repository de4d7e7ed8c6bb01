#include "support/private_mounts.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::testing {

int in_private_mounts(const std::function<int()> &body) {
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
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
