/*
 * This Windows backend opens the helper's named section in the global namespace, read-only, and
 * maps all of it. It then reads the record in place through the sequence-counter protocol.
 * release_section unmaps the view and closes the handle in that order, and it then resets the
 * mapping.
 */
#include "shared/shared_section.hpp"

#include "text/wide_text.hpp"

#include <windows.h>

namespace quorvane {

namespace {

std::wstring global_name(std::string_view base_name) {
    return widen_utf8(platform_section_name(base_name));
}

HANDLE handle_of(const SectionMapping &mapping) { return reinterpret_cast<HANDLE>(mapping.handle); }

} // namespace

std::string platform_section_name(std::string_view base_name) {
    return "Global\\" + std::string(base_name);
}

void release_section(SectionMapping &mapping) {
    if (mapping.record != nullptr)
        UnmapViewOfFile(mapping.record);
    // -1 marks the empty mapping; OpenFileMappingW reports failure as null, and a null handle is
    // never stored.
    if (mapping.handle != -1)
        CloseHandle(handle_of(mapping));
    // The reset makes a second release, such as the one the destructor runs after a move, do
    // nothing.
    mapping = {};
}

std::expected<SharedRecordView, SectionError> open_shared_record(std::string_view base_name) {
    HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, global_name(base_name).c_str());
    if (section == nullptr)
        return std::unexpected(SectionError::OpenFailed);
    SectionMapping mapping{nullptr, reinterpret_cast<std::intptr_t>(section), false, {}};
    // A size of 0 maps the section to its end, so the view covers whatever size the section was
    // made with.
    void *view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        release_section(mapping);
        return std::unexpected(SectionError::MapFailed);
    }
    mapping.record = static_cast<HelperRecord *>(view);
    return SharedRecordView(SectionOwner(std::move(mapping)));
}

HelperReading read_shared_record(const SharedRecordView &view) {
    RecordMemory memory(view.record());
    return read_consistent_copy(memory);
}

std::optional<std::uint32_t> read_layout_word(const SharedRecordView &view) {
    // Relaxed: the word is read outside the protocol, only to see which layout version the live
    // section holds.
    return std::atomic_ref<std::uint32_t>(view.record()->layout_version)
        .load(std::memory_order_relaxed);
}

std::uint64_t tick_ms() { return GetTickCount64(); }

bool shared_record_replaced(const SharedRecordView &) { return false; }

} // namespace quorvane
