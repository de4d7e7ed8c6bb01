#include "setup/installer_file.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include "support/scratch_folder.hpp"

namespace quorvane {
namespace {

bool opens_for(const std::filesystem::path &path, DWORD access) {
    HANDLE handle =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(handle);
    return true;
}

// While held, the file can be read (the signature check and the run read it) but neither written
// nor replaced nor deleted; dropping the hold frees it.
TEST(HeldInstallerFile, OthersMayReadButNotChangeItWhileItIsHeld) {
    testing::ScratchFolder parent("held-file");
    const auto folder = make_private_folder(parent.path());
    ASSERT_TRUE(folder.has_value());
    const auto path = *folder / "setup.exe";
    std::optional<HeldFile> file = write_held_file(path, std::as_bytes(std::span("MZ", 2)));
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(opens_for(path, GENERIC_READ));
    EXPECT_FALSE(opens_for(path, GENERIC_WRITE));
    EXPECT_FALSE(opens_for(path, DELETE));
    EXPECT_FALSE(MoveFileExW(path.c_str(), (*folder / "moved.exe").c_str(), 0));
    EXPECT_FALSE(write_held_file(path, std::as_bytes(std::span("ZZ", 2))).has_value());
    file.reset();
    EXPECT_TRUE(opens_for(path, GENERIC_WRITE));
}

} // namespace
} // namespace quorvane
