#pragma once
// The 232-byte record that the helper service publishes for the application, and the
// sequence-counter protocol that lets a reader copy it consistently while the writer goes on.
//
// Ordering: the counter is read and stored through std::atomic_ref (acquire/release), and the
// data copy sits between compiler fences. On x86-64, the only target, that is all the hardware
// needs: stores stay in order and loads stay in order, so the fences only stop the compiler from
// merging or moving the counter accesses across the data.

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

inline constexpr std::uint32_t record_layout_version = 4;
inline constexpr std::uint32_t record_helper_revision = 5;
inline constexpr std::size_t record_zone_slots = 16;
inline constexpr std::size_t record_label_bytes = 8;
inline constexpr std::size_t record_size = 232;

struct HelperRecord {
    std::uint32_t layout_version;
    std::uint32_t helper_revision;
    std::uint32_t sequence;
    std::uint32_t reserved;
    std::uint64_t published_ms;
    float package_celsius;
    float package_watts;
    float tjmax_celsius;
    std::uint32_t zone_count;
    std::array<float, record_zone_slots> zone_celsius;
    std::array<std::array<std::uint8_t, record_label_bytes>, record_zone_slots> zone_label;
};

static_assert(sizeof(HelperRecord) == record_size);
static_assert(offsetof(HelperRecord, layout_version) == 0);
static_assert(offsetof(HelperRecord, helper_revision) == 4);
static_assert(offsetof(HelperRecord, sequence) == 8);
static_assert(offsetof(HelperRecord, reserved) == 12);
static_assert(offsetof(HelperRecord, published_ms) == 16);
static_assert(offsetof(HelperRecord, package_celsius) == 24);
static_assert(offsetof(HelperRecord, package_watts) == 28);
static_assert(offsetof(HelperRecord, tjmax_celsius) == 32);
static_assert(offsetof(HelperRecord, zone_count) == 36);
static_assert(offsetof(HelperRecord, zone_celsius) == 40);
static_assert(offsetof(HelperRecord, zone_label) == 104);
static_assert(std::endian::native == std::endian::little);

// The quiet NaN (0x7FC00000) that stands for an absent value in the record.
float record_nan();

// A record as a new section holds it: version 4, revision 5, counter 0, no values, no zones.
HelperRecord fresh_helper_record();

// A consistent copy of the record, or nothing.
using HelperReading = std::optional<HelperRecord>;

struct ZoneEntry {
    std::string label;
    float celsius = 0.0F;

    friend bool operator==(const ZoneEntry &, const ZoneEntry &) = default;
};

// The zones that carry a temperature, in slot order; at most 16 slots are looked at.
std::vector<ZoneEntry> shared_record_entries(const HelperRecord &record);

// Fills one label slot: zeroed, then the first min(length, 7) bytes of the label.
void copy_zone_label(std::span<std::uint8_t, record_label_bytes> slot, std::string_view label);

inline constexpr int read_attempts = 8;

// The reader's side of the protocol over any memory that offers the counter and a copy; the
// section view is one, a scripted counter in the tests another.
template <class Memory> HelperReading read_consistent_copy(Memory &memory) {
    for (int attempt = 0; attempt < read_attempts; ++attempt) {
        const std::uint32_t first = memory.load_sequence();
        if (first % 2 != 0)
            continue;
        HelperRecord copy;
        memory.copy_record(copy);
        const std::uint32_t second = memory.load_sequence();
        if (second == first)
            return copy;
    }
    return std::nullopt;
}

// The reader's side of the protocol over a mapped record in memory.
class RecordMemory {
  public:
    explicit RecordMemory(HelperRecord *record) : record_(record) {}

    std::uint32_t load_sequence() const {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const std::uint32_t value =
            std::atomic_ref<std::uint32_t>(record_->sequence).load(std::memory_order_acquire);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return value;
    }

    void copy_record(HelperRecord &out) const {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::memcpy(&out, record_, sizeof out);
        std::atomic_thread_fence(std::memory_order_acquire);
    }

  private:
    HelperRecord *record_;
};

} // namespace quorvane
