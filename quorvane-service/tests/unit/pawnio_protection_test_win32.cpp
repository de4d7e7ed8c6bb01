// The LocalSystem helper loads the framework's library only where ordinary users could not have
// changed it: a library, or a folder on its way, that they may write or that is a link is never
// loaded.

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

#include "pawnio/pawnio.hpp"
#include "support/test_environment.hpp"

namespace quorvane {
namespace {

// Adds an entry that gives Everyone the rights on the path.
bool grant_everyone(const std::filesystem::path &path, DWORD rights) {
    PACL old_acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &old_acl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t everyone[] = L"EVERYONE";
    EXPLICIT_ACCESSW access{};
    BuildExplicitAccessWithNameW(&access, everyone, rights, GRANT_ACCESS, NO_INHERITANCE);
    PACL new_acl = nullptr;
    const bool built = SetEntriesInAclW(1, &access, old_acl, &new_acl) == ERROR_SUCCESS;
    const bool set =
        built && SetNamedSecurityInfoW(const_cast<wchar_t *>(path.c_str()), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION, nullptr, nullptr, new_acl,
                                       nullptr) == ERROR_SUCCESS;
    LocalFree(new_acl);
    LocalFree(descriptor);
    return set;
}

// Whether the path's access list, as the system reads it back, gives Everyone any of the rights.
bool everyone_granted(const std::filesystem::path &path, DWORD rights) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool granted = false;
    for (DWORD index = 0; acl != nullptr && index < acl->AceCount; ++index) {
        void *entry = nullptr;
        if (GetAce(acl, index, &entry) &&
            static_cast<ACE_HEADER *>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
            granted = granted || ((allowed->Mask & rights) != 0 &&
                                  IsWellKnownSid(&allowed->SidStart, WinWorldSid));
        }
    }
    LocalFree(descriptor);
    return granted;
}

TEST(PawnIoProtection, ALibraryOrFolderThatOrdinaryUsersMayWriteIsNeverLoaded) {
    struct Case {
        const char *name;
        bool library;
        DWORD rights;
    };
    const Case cases[] = {
        {"the library may be written", true, FILE_WRITE_DATA},
        {"the library may be deleted", true, DELETE},
        {"its folder may take new files", false, FILE_ADD_FILE},
        {"its folder's access list may be changed", false, WRITE_DAC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const testing::FakeFramework fake("");
        const auto target = c.library ? fake.folder() / "PawnIOLib.dll" : fake.folder();
        ASSERT_TRUE(grant_everyone(target, c.rights));
        if (!everyone_granted(target, c.rights)) {
            GTEST_SKIP() << "the access list set here is not read back";
        }
        const auto opened = open_pawnio();
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), PawnIoError::NotInstalled);
        EXPECT_TRUE(fake.log().empty());
    }
    // Reading and running alone are what ordinary users may have.
    const testing::FakeFramework fake("");
    ASSERT_TRUE(grant_everyone(fake.folder() / "PawnIOLib.dll", GENERIC_READ | GENERIC_EXECUTE));
    EXPECT_TRUE(open_pawnio().has_value());
}

} // namespace
} // namespace quorvane
