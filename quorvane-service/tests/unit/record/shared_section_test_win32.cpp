/*
 * Checks on Windows that create_shared_section gives its section a fixed, protected access list.
 * section_dacl reopens the named mapping under the Global namespace with READ_CONTROL only and
 * converts its DACL to SDDL text. It returns a marker text instead when the section cannot be
 * opened or its descriptor cannot be read.
 */
#include "record/record_writer.hpp"
#include "shared/shared_section.hpp"
#include "support/test_tools.hpp"
#include "text/unicode.hpp"
#include "text/wide_text.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace quorvane {
namespace {

std::string section_dacl(const std::string &base_name) {
    const std::wstring name = widen_utf8("Global\\" + base_name);
    HANDLE section = OpenFileMappingW(READ_CONTROL, FALSE, name.c_str());
    if (section == nullptr)
        return "not opened";
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::string text = "no descriptor";
    if (GetSecurityInfo(section, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
        LPWSTR sddl = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
                descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
            text = text::decode_utf16_lossy(reinterpret_cast<const char16_t *>(sddl));
            // Both the SDDL string and the descriptor were allocated by the API, so each is
            // released with LocalFree.
            LocalFree(sddl);
        }
        LocalFree(descriptor);
    }
    CloseHandle(section);
    return text;
}

TEST(SharedSectionWindows, SectionCarriesItsProtectedAccessList) {
    const std::string name = testing::unique_test_name("QuorvaneTemperature-acl");
    auto writer = create_shared_section(name);
    ASSERT_TRUE(writer.has_value());
    // In SDDL, "P" marks the DACL as protected from inheritance. SYSTEM and the built-in
    // Administrators get generic all, and built-in Users get generic read.
    EXPECT_EQ(section_dacl(name), "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;BU)");
}

} // namespace
} // namespace quorvane
