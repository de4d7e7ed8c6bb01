// mkdtemp makes the folder 0700 whatever the umask; the file is opened with O_EXCL and
// O_NOFOLLOW, so neither a planted file nor a planted link at its name is ever written through.

#include "setup/installer_file.hpp"

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {
namespace {

constexpr const char *folder_pattern = "quorvane-setup-XXXXXX";
constexpr mode_t folder_mode = 0700;
constexpr mode_t file_mode = 0600;

} // namespace

std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path &parent) {
    std::string pattern = (parent / folder_pattern).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        return std::nullopt;
    }
    const std::filesystem::path folder(buffer.data());
    // mkdtemp already gives 0700; said again so that no umask or default ACL widens it.
    if (chmod(folder.c_str(), folder_mode) != 0) {
        rmdir(folder.c_str());
        return std::nullopt;
    }
    return folder;
}

std::optional<HeldFile> write_held_file(const std::filesystem::path &path,
                                        std::span<const std::byte> bytes) {
    const int fd =
        open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode);
    if (fd < 0) {
        return std::nullopt;
    }
    HeldFile held(fd);
    if (fchmod(fd, file_mode) != 0 || !write_all(fd, bytes) || fsync(fd) != 0) {
        return std::nullopt;
    }
    return held;
}

} // namespace quorvane
