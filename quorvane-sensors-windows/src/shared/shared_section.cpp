#include "shared/shared_section.hpp"

namespace quorvane {

std::string_view section_error_text(SectionError error) {
    switch (error) {
    case SectionError::OpenFailed: return "The helper's shared record could not be opened.";
    case SectionError::CreateFailed: return "The helper's shared record could not be created.";
    case SectionError::MapFailed: return "The helper's shared record could not be mapped.";
    }
    return "The helper's shared record failed.";
}

HelperReading read_shared_record(const SharedRecordView &view) {
    RecordMemory memory(view.record());
    return read_consistent_copy(memory);
}

std::uint32_t read_layout_word(const SharedRecordView &view) {
    return std::atomic_ref<std::uint32_t>(view.record()->layout_version)
        .load(std::memory_order_relaxed);
}

void close_shared_record(SharedRecordView &&view) {
    [[maybe_unused]] const SharedRecordView dropped = std::move(view);
}

void publish_record(SharedRecordWriter &writer, const HelperRecord &record) {
    RecordMemory(writer.record()).publish(record);
}

} // namespace quorvane
