// The library runs with root's rights in the service and the probe: it loads only where no one
// but root could have put it or changed it, and otherwise the helper runs without the framework
// and says why once.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pawnio/pawnio.hpp"
#include "support/child_process.hpp"
#include "support/test_environment.hpp"

namespace quorvane {
namespace {

const std::filesystem::path programs = "/opt";
const std::filesystem::path framework = "/opt/PawnIO";
const std::filesystem::path library = "/opt/PawnIO/PawnIOLib.dll";

struct Case {
    const char *name;
    std::function<void(const std::filesystem::path &outside, uid_t other)> arrange;
};

void owned(const std::filesystem::path &path, uid_t owner, mode_t mode) {
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// The library moved to a folder of the other user's, and a link left at its name.
void library_linked_to_a_users_file(const std::filesystem::path &outside, uid_t other) {
    owned(outside, other, 0755);
    std::filesystem::copy_file(library, outside / "PawnIOLib.dll");
    std::filesystem::remove(library);
    owned(outside / "PawnIOLib.dll", other, 0755);
    std::filesystem::create_symlink(outside / "PawnIOLib.dll", library);
}

const Case cases[] = {
    {"the framework folder is another user's",
     [](const std::filesystem::path &, uid_t other) { owned(framework, other, 0755); }},
    {"the framework folder is writable by its group",
     [](const std::filesystem::path &, uid_t) { owned(framework, 0, 0775); }},
    {"the framework folder is writable by others",
     [](const std::filesystem::path &, uid_t) { owned(framework, 0, 0757); }},
    {"the programs folder is writable by its group",
     [](const std::filesystem::path &, uid_t) { owned(programs, 0, 0775); }},
    {"the programs folder is writable by others",
     [](const std::filesystem::path &, uid_t) { owned(programs, 0, 0757); }},
    {"the library is another user's",
     [](const std::filesystem::path &, uid_t other) { owned(library, other, 0755); }},
    {"the library is writable by its group",
     [](const std::filesystem::path &, uid_t) { owned(library, 0, 0775); }},
    {"the library is writable by others",
     [](const std::filesystem::path &, uid_t) { owned(library, 0, 0757); }},
    {"the library is a link to a user's file", library_linked_to_a_users_file},
    {"the framework folder is a link to a user's folder",
     [](const std::filesystem::path &outside, uid_t other) {
         std::filesystem::copy_file(library, outside / "PawnIOLib.dll");
         std::filesystem::remove_all(framework);
         owned(outside, other, 0755);
         std::filesystem::create_directory_symlink(outside, framework);
     }},
};

// One case, on a fake framework of its own; a case that loads the library ends here alone.
void expect_never_loaded(const Case &c, uid_t other) {
    SCOPED_TRACE(c.name);
    const testing::TemporaryFolder outside("framework-elsewhere");
    const testing::FakeFramework fake("");
    c.arrange(outside.path(), other);
    const auto opened = open_pawnio();
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), PawnIoError::NotInstalled);
    // Never loaded: neither its open nor its unloading was logged, wherever it lies.
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "calls.log"));
    EXPECT_FALSE(std::filesystem::exists(framework / "calls.log"));
}

TEST(PawnIoProtection, ALibraryThatSomeoneElseCouldChangeIsNeverLoaded) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const Case &c : cases) {
        expect_never_loaded(c, nobody->pw_uid);
        owned(programs, 0, 0755);
    }
}

// The probe runs on without the framework and says once why it did not load it.
TEST(PawnIoProtection, TheProbeSaysOnceWhyTheLibraryIsNotLoaded) {
    SKIP_WITHOUT_FRAMEWORK_PLACE();
    const testing::FakeFramework fake("msr 0x1A2 0x640000\n");
    owned(framework, 0, 0777);
    const auto result = testing::run_child(SERVICE_UNDER_TEST, {"--probe-power"});
    owned(framework, 0, 0755);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_code, 1);
    EXPECT_TRUE(fake.log().empty());
    EXPECT_EQ(std::count(result->errors.begin(), result->errors.end(), '\n'), 1) << result->errors;
    EXPECT_EQ(result->errors.rfind("Error: ", 0), 0U) << result->errors;
    EXPECT_NE(result->errors.find(library.string()), std::string::npos) << result->errors;
    EXPECT_NE(result->output.find("None"), std::string::npos);
}

} // namespace
} // namespace quorvane
