#pragma once
// Running a part of a test as root would run it on a machine of its own: in a forked child with
// a mount namespace of its own, where stand-ins are bound over system paths (/opt,
// /etc/systemd/system, /usr/bin/systemctl), so the real system is never touched. The child
// leaves key=value lines in a report file for the test.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace quorvane::testing {

// The exit code of a child that could not isolate itself (or bind a stand-in); tests skip then.
inline constexpr int cannot_isolate = 77;

// Moves this process into a mount namespace of its own whose mounts reach no other namespace. In
// a chroot, where "/" is a folder rather than a mount, the root is first bound onto itself, and
// only where that bind reaches no other namespace. The reason, in a few words, when it cannot
// be made here (no root, no CAP_SYS_ADMIN, a chroot on a shared mount).
std::expected<void, std::string> enter_private_mount_namespace();

// Runs body in a forked child inside a mount namespace of its own: its exit code, cannot_isolate
// when the namespace could not be made, or -1 when the child did not end normally.
int in_private_mounts(const std::function<int()> &body);

// Binds the replacement over the target path, inside the child.
bool stand_in(const char *target, const std::filesystem::path &replacement);

std::string read_text(const std::filesystem::path &path);
void write_script(const std::filesystem::path &path, const std::string &text);

// The mode bits in octal ("755"), of the entry itself (a link is not followed); "missing".
std::string mode_text(const std::filesystem::path &path);

std::map<std::string, std::string> read_report(const std::filesystem::path &path);

} // namespace quorvane::testing
