/*
 * Tests finding, opening and using the framework's library. Pure path rules are checked directly;
 * every other test installs a fake framework whose table decides its answers and whose log records
 * open, call, close and unload, so each test compares that log with the order it expects. Handles
 * are kept inside blocks so they are destroyed before the log is read, because closing and
 * unloading happen on destruction.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pawnio/pawnio.hpp"
#include "programs_folders.hpp"
#include "support/test_environment.hpp"

namespace quorvane {
namespace {

using testing::FakeFramework;
using testing::NoFramework;

// The native separator narrowed to char, so the expected strings match this platform's paths.
constexpr char separator = static_cast<char>(std::filesystem::path::preferred_separator);

// The candidate expected for one folder, e.g. "/B" becomes "/B/PawnIO/PawnIOLib.dll".
std::string under(const std::string &folder) {
    return folder + separator + "PawnIO" + separator + "PawnIOLib.dll";
}

// An absolute folder of this platform: "/NAME" here, "C:\\NAME" on Windows.
std::string absolute(const std::string &name) { return (separator == '\\' ? "C:\\" : "/") + name; }

// Only absolute folders give candidates, kept in the given order, and the bare name always comes
// last. A folder ending in a separator gives the same path as without it: "/D/" still yields
// under("/D").
TEST(PawnIoCandidates, AbsoluteFoldersInOrderThenTheBareName) {
    struct Case {
        const char *name;
        std::vector<std::string> folders;
        std::vector<std::string> expected;
    };
    // A folder with a separator inside it checks that nested folders are kept whole.
    const std::string a = absolute(std::string("A") + separator + "x");
    const std::string b = absolute("B");
    const std::string c = absolute("C");
    const std::string d = absolute("D");
    const Case cases[] = {
        {"none", {}, {"PawnIOLib.dll"}},
        {"three", {a, b, c}, {under(a), under(b), under(c), "PawnIOLib.dll"}},
        {"a folder that ends in a separator", {d + separator}, {under(d), "PawnIOLib.dll"}},
        {"relative folders add nothing",
         {"B", std::string(".") + separator + "C", c},
         {under(c), "PawnIOLib.dll"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pawnio_candidates(c.folders), c.expected) << c.name;
    }
}

// What the caller's environment names is never where the library is looked for: the helper
// loads it with the system's rights.
TEST(PawnIo, AFrameworkWhereProgramFilesPointsIsNotLoaded) {
    // With no real framework present, a library found at all could only have come from the planted
    // folder that the three variables name.
    const NoFramework none;
    const testing::TemporaryFolder planted("planted-framework");
    std::filesystem::create_directories(planted.path() / "PawnIO");
    std::filesystem::copy_file(testing::build_path(FAKE_PAWNIO_LIBRARY),
                               planted.path() / "PawnIO" / "PawnIOLib.dll");
    const testing::ScopedEnvironment first("ProgramFiles", planted.path().string());
    const testing::ScopedEnvironment second("ProgramFiles(x86)", planted.path().string());
    const testing::ScopedEnvironment third("ProgramW6432", planted.path().string());
    const auto opened = open_pawnio();
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), PawnIoError::NotInstalled);
}

TEST(PawnIo, NoFrameworkAnywhere) {
    const NoFramework none;
    EXPECT_EQ(open_pawnio().error(), PawnIoError::NotInstalled);
}

// The fake sits only in the second framework folder, so the first folder that holds the library is
// the second one. The test is skipped when fewer than two distinct folders exist.
TEST(PawnIo, TheFirstFolderThatHoldsTheLibraryIsUsed) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const std::vector<std::filesystem::path> folders = framework_programs_folders();
    if (folders.size() < 2 || folders[0] == folders[1]) {
        GTEST_SKIP() << "one framework folder here";
    }
    const FakeFramework fake("", nullptr, folders[1]);
    {
        auto handle = open_pawnio();
        ASSERT_TRUE(handle);
        EXPECT_NE(handle->executor, nullptr);
    }
    EXPECT_EQ(fake.log(), (std::vector<std::string>{"open", "close", "unload"}));
}

TEST(PawnIo, ModuleLoadAndCalls) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const FakeFramework fake("msr 0x1A2 0x640000\nsmn-empty 0x59800\noverflow ioctl_read_smn\n");
    {
        auto handle = open_pawnio();
        ASSERT_TRUE(handle);
        const std::string intel = "fake-intel-module";
        const std::string unknown = "something else";
        // Module bytes the fake does not know, and an empty span, are both refused.
        EXPECT_EQ(
            load_module(*handle, std::span(reinterpret_cast<const unsigned char *>(unknown.data()),
                                           unknown.size()))
                .error(),
            PawnIoError::ModuleRefused);
        EXPECT_EQ(load_module(*handle, {}).error(), PawnIoError::ModuleRefused);
        ASSERT_TRUE(
            load_module(*handle, std::span(reinterpret_cast<const unsigned char *>(intel.data()),
                                           intel.size())));

        const std::array<std::uint64_t, 1> target{0x1A2};
        // A capacity of 1 lets the single value through.
        EXPECT_EQ(call_module_function(*handle, "ioctl_read_msr", target, 1).value(),
                  (std::vector<std::uint64_t>{0x640000}));
        // The capacity bounds the outputs; 0 is a success with an empty list.
        EXPECT_EQ(call_module_function(*handle, "ioctl_read_msr", target, 0).value(),
                  std::vector<std::uint64_t>{});
        const std::array<std::uint64_t, 1> absent{0x1B1};
        EXPECT_EQ(call_module_function(*handle, "ioctl_read_msr", absent, 1).error(),
                  PawnIoError::CallFailed);
        // The Intel module has no network reads.
        EXPECT_EQ(call_module_function(*handle, "ioctl_read_smn", target, 1).error(),
                  PawnIoError::CallFailed);
        // A 10-byte name with a NUL inside it is refused before any call is made.
        EXPECT_EQ(
            call_module_function(*handle, std::string_view("ioctl\0read", 10), target, 1).error(),
            PawnIoError::BadFunctionName);
    }
    const auto log = fake.log();
    EXPECT_EQ(log.front(), "open");
    EXPECT_EQ(log[log.size() - 2], "close");
    EXPECT_EQ(log.back(), "unload");
    // A NUL in the name never reaches the library.
    EXPECT_EQ(std::count(log.begin(), log.end(), "call ioctl_read_msr 0x1a2"), 2);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &line) { return line.rfind("call", 0) == 0; }),
              4);
}

TEST(PawnIo, MoreOutputsThanTheCapacityIsAFailure) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    // The overflow line has the fake hand back more values than the capacity of 1 allows, and that
    // is reported as UnexpectedResult rather than trimmed.
    const FakeFramework fake("smn 0x59800 0x1\noverflow ioctl_read_smn\n");
    auto handle = open_pawnio();
    ASSERT_TRUE(handle);
    const std::string amd = "fake-amd-module";
    ASSERT_TRUE(load_module(
        *handle, std::span(reinterpret_cast<const unsigned char *>(amd.data()), amd.size())));
    const std::array<std::uint64_t, 1> tctl{0x59800};
    EXPECT_EQ(call_module_function(*handle, "ioctl_read_smn", tctl, 1).error(),
              PawnIoError::UnexpectedResult);
}

TEST(PawnIo, OpenRefused) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    struct Case {
        const char *table;
        PawnIoError expected;
    };
    // The access-denied code maps to AccessDenied and the general failure code to OpenFailed.
    for (const Case &c : {Case{"open 0x80070005\n", PawnIoError::AccessDenied},
                          Case{"open 0x80004005\n", PawnIoError::OpenFailed}}) {
        const FakeFramework fake(c.table);
        EXPECT_EQ(open_pawnio().error(), c.expected) << c.table;
        // Nothing to close: the library is freed at once.
        EXPECT_EQ(fake.log(), (std::vector<std::string>{"open", "unload"})) << c.table;
    }
}

// A library without the open entry is unloaded at once and reported as Incomplete; nothing else is
// logged.
TEST(PawnIo, LibraryWithoutOpenIsFreedAgain) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const FakeFramework fake("", FAKE_PAWNIO_NO_OPEN_LIBRARY);
    EXPECT_EQ(open_pawnio().error(), PawnIoError::Incomplete);
    EXPECT_EQ(fake.log(), (std::vector<std::string>{"unload"}));
}

// Without a close entry, destroying the handle skips close but still unloads the library.
TEST(PawnIo, LibraryWithoutCloseIsStillFreed) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const FakeFramework fake("", FAKE_PAWNIO_NO_CLOSE_LIBRARY);
    {
        auto handle = open_pawnio();
        ASSERT_TRUE(handle);
    }
    EXPECT_EQ(fake.log(), (std::vector<std::string>{"open", "unload"}));
}

} // namespace
} // namespace quorvane
