// Where the LocalSystem helper looks for the framework's library when no framework folder has
// it: a library planted on PATH, in the working folder or under a relative framework folder is
// never loaded.

#include <gtest/gtest.h>

#include <windows.h>

#include "pawnio/pawnio.hpp"
#include "support/test_environment.hpp"

namespace quorvane {
namespace {

TEST(PawnIoSearch, APlantedLibraryOutsideTheSystemAndFrameworkFoldersIsNotLoaded) {
    const testing::NoFramework none;
    const testing::TemporaryFolder planted("planted-framework");
    std::filesystem::create_directories(planted.path() / "PawnIO");
    for (const auto &place : {planted.path(), planted.path() / "PawnIO"}) {
        std::filesystem::copy_file(testing::build_path(FAKE_PAWNIO_LIBRARY),
                                   place / "PawnIOLib.dll");
    }
    const std::string path = testing::get_environment("PATH").value_or("");
    const testing::ScopedEnvironment on_path("PATH", planted.path().string() + ";" + path);
    const testing::ScopedEnvironment relative("ProgramFiles", ".");

    wchar_t kept[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH + 1, kept);
    SetCurrentDirectoryW(planted.path().c_str());
    const auto opened = open_pawnio();
    SetCurrentDirectoryW(kept);

    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), PawnIoError::NotInstalled);
}

} // namespace
} // namespace quorvane
