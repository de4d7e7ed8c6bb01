#pragma once
// The helper's side of the shared record: the writable view of the section, and the writer's half
// of the sequence-counter protocol whose reader's half the application has.

#include <expected>
#include <string_view>
#include <utility>

#include "shared/helper_record.hpp"
#include "shared/shared_section.hpp"

namespace quorvane {

// The writer's side of the protocol over a mapped record in memory.
class RecordPublisher {
  public:
    explicit RecordPublisher(HelperRecord *record) : record_(record) {}

    // One publication of bytes 16 to 231 of `record`.
    void publish(const HelperRecord &record);

    // Initialises the record in place outside the protocol (the reserved word is left alone).
    void initialise();

  private:
    HelperRecord *record_;
};

// The helper's writable view; dropping it releases the view and the section handle.
class SharedRecordWriter {
  public:
    explicit SharedRecordWriter(SectionOwner owner) : owner_(std::move(owner)) {}
    HelperRecord *record() const { return owner_.record(); }

  private:
    SectionOwner owner_;
};

// Creates (or reuses its own earlier) section with its access rights, maps it writable and
// initialises it; `NameTaken` when the name is held by something this process did not make.
std::expected<SharedRecordWriter, SectionError>
create_shared_section(std::string_view base_name = section_base_name);

// The writer that owns the mapping with its view, the record in the view initialised (the
// backends' last step of create_shared_section).
SharedRecordWriter initialised_writer(SectionMapping mapping, void *view);

// Publishes bytes 16 to 231 of `record` under the sequence-counter protocol.
void publish_record(SharedRecordWriter &writer, const HelperRecord &record);

} // namespace quorvane
