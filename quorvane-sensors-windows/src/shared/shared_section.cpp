/*
 * Gives the user-facing text for each section error, and closes a view by moving it into a local
 * that is destroyed on return.
 */
#include "shared/shared_section.hpp"

namespace quorvane {

std::string_view section_error_text(SectionError error) {
    switch (error) {
    case SectionError::OpenFailed: return "The helper's shared record could not be opened.";
    case SectionError::CreateFailed: return "The helper's shared record could not be created.";
    case SectionError::MapFailed: return "The helper's shared record could not be mapped.";
    case SectionError::NameTaken: return "The helper's shared record name is held by another user.";
    }
    // Reached only for a value outside the four named ones, such as one cast from another number.
    return "The helper's shared record failed.";
}

void close_shared_record(SharedRecordView &&view) {
    [[maybe_unused]] const SharedRecordView dropped = std::move(view);
}

} // namespace quorvane
