// The helper creates the section in the global namespace, where creating a section needs a
// privilege that ordinary users lack, with a protected access list.

#include "record/record_writer.hpp"

#include <windows.h>

#include <sddl.h>

#include "text/wide_text.hpp"

namespace quorvane {

namespace {

static_assert(sizeof(SECURITY_ATTRIBUTES) == 24);

// All access for LocalSystem and Administrators, read access for Users, nothing inherited.
constexpr wchar_t section_sddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;BU)";

} // namespace

std::expected<SharedRecordWriter, SectionError> create_shared_section(std::string_view base_name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(section_sddl, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return std::unexpected(SectionError::CreateFailed);
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    // An existing section of this name (an application still holds the last one) is reused.
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(record_size),
                                        widen_utf8(platform_section_name(base_name)).c_str());
    // The section keeps its own copy of the descriptor.
    LocalFree(descriptor);
    if (section == nullptr)
        return std::unexpected(SectionError::CreateFailed);
    SectionMapping mapping{nullptr, reinterpret_cast<std::intptr_t>(section), true, {}};
    void *view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) {
        release_section(mapping);
        return std::unexpected(SectionError::MapFailed);
    }
    return initialised_writer(std::move(mapping), view);
}

} // namespace quorvane
