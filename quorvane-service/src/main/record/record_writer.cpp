/*
 * Writes the helper's record into the mapped section. initialised_writer binds a mapping to its
 * view and fills the record once, outside the protocol. publish_record then runs each later update
 * through RecordPublisher::publish. Publication uses a sequence counter that is odd while the
 * bytes change and even once they are done, so a reader that sees an odd or changed counter knows
 * its copy may be torn.
 */
#include "record/record_writer.hpp"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace quorvane {

void RecordPublisher::publish(const HelperRecord &record) {
    // The counter is accessed atomically in place inside the shared record. `start` is expected to
    // be even, so `start + 1` marks a write in progress.
    std::atomic_ref<std::uint32_t> sequence(record_->sequence);
    const std::uint32_t start = sequence.load(std::memory_order_relaxed);
    sequence.store(start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);

    // Version and revision as one 8-byte store, then the odd counter once more, then the data.
    const std::uint64_t head =
        std::uint64_t{record_layout_version} | (std::uint64_t{record_helper_revision} << 32);
    std::memcpy(record_, &head, sizeof head);
    sequence.store(start + 1, std::memory_order_relaxed);
    // Everything from published_ms to the end of the record comes from the caller; the header just
    // before it comes from the constants instead.
    constexpr std::size_t data_offset = offsetof(HelperRecord, published_ms);
    std::memcpy(reinterpret_cast<std::byte *>(record_) + data_offset,
                reinterpret_cast<const std::byte *>(&record) + data_offset,
                record_size - data_offset);

    std::atomic_thread_fence(std::memory_order_release);
    sequence.store(start + 2, std::memory_order_release);
}

void RecordPublisher::initialise() {
    const HelperRecord fresh = fresh_helper_record();
    auto *bytes = reinterpret_cast<std::byte *>(record_);
    const auto *source = reinterpret_cast<const std::byte *>(&fresh);
    // Bytes from reserved up to published_ms are skipped, so whatever the section already held
    // there is kept.
    constexpr std::size_t reserved_at = offsetof(HelperRecord, reserved);
    constexpr std::size_t after_reserved = offsetof(HelperRecord, published_ms);
    std::memcpy(bytes, source, reserved_at);
    std::memcpy(bytes + after_reserved, source + after_reserved, record_size - after_reserved);
}

SharedRecordWriter initialised_writer(SectionMapping mapping, void *view) {
    mapping.record = static_cast<HelperRecord *>(view);
    RecordPublisher(mapping.record).initialise();
    return SharedRecordWriter(SectionOwner(std::move(mapping)));
}

void publish_record(SharedRecordWriter &writer, const HelperRecord &record) {
    RecordPublisher(writer.record()).publish(record);
}

} // namespace quorvane
