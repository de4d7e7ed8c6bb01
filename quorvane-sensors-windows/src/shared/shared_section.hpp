#pragma once
// The named shared-memory section that carries the helper record: its name, the mapping that
// both programs release alike, the application's read-only view, and the clock both use for the
// record's age. The helper's writable view is its own.

#include "shared/helper_record.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane {

// NameTaken: the name exists but was not made by this helper's user (another user created it
// first), so publishing through it would hand that user the record.
enum class SectionError : std::uint8_t {
    OpenFailed = 0,
    CreateFailed = 1,
    MapFailed = 2,
    NameTaken = 3,
};

std::string_view section_error_text(SectionError error);

// The section's name without its namespace: the backend puts it in the global namespace
// (Windows) or makes it a POSIX shared-memory name. Tests pass a name of their own.
inline constexpr std::string_view section_base_name = "QuorvaneTemperature";

// The name as the platform's calls take it, in UTF-8: "Global\NAME" on Windows, "/NAME" for
// POSIX shared memory.
std::string platform_section_name(std::string_view base_name);

// One mapping of the section; the backend owns what `handle` stands for (a section handle or a
// descriptor) and how it is released. A reader that copies through the descriptor maps nothing.
struct SectionMapping {
    HelperRecord *record = nullptr;
    std::intptr_t handle = -1;
    bool creator = false;
    std::string name;
};

// Unmaps the view, then closes the handle; the creator's mapping also withdraws the name where
// the platform needs that to end the section.
void release_section(SectionMapping &mapping);

class SectionOwner {
  public:
    explicit SectionOwner(SectionMapping mapping) : mapping_(std::move(mapping)) {}
    SectionOwner(SectionOwner &&other) noexcept : mapping_(std::exchange(other.mapping_, {})) {}
    SectionOwner &operator=(SectionOwner &&other) noexcept {
        if (this != &other) {
            release_section(mapping_);
            mapping_ = std::exchange(other.mapping_, {});
        }
        return *this;
    }
    SectionOwner(const SectionOwner &) = delete;
    SectionOwner &operator=(const SectionOwner &) = delete;
    ~SectionOwner() { release_section(mapping_); }

    HelperRecord *record() const { return mapping_.record; }
    const SectionMapping &mapping() const { return mapping_; }
    std::intptr_t handle() const { return mapping_.handle; }

  private:
    SectionMapping mapping_;
};

// The application's open read-only view; dropping it closes it.
class SharedRecordView {
  public:
    explicit SharedRecordView(SectionOwner owner) : owner_(std::move(owner)) {}
    // Null where the backend copies the record through the handle instead of mapping it.
    HelperRecord *record() const { return owner_.record(); }
    const SectionMapping &mapping() const { return owner_.mapping(); }
    std::intptr_t handle() const { return owner_.handle(); }

  private:
    SectionOwner owner_;
};

std::expected<SharedRecordView, SectionError>
open_shared_record(std::string_view base_name = section_base_name);

HelperReading read_shared_record(const SharedRecordView &view);

// The first 32-bit word of the live section, read outside the protocol: the layout version as
// the section holds it; nothing when the section no longer holds a whole word.
std::optional<std::uint32_t> read_layout_word(const SharedRecordView &view);

void close_shared_record(SharedRecordView &&view);

// Whether the name now stands for another section than the view's, or for none: a helper that
// restarted made a new one. Cheap enough for every tick. A Windows section lives on while any
// view is open, so a new helper reuses it and this is always false there.
bool shared_record_replaced(const SharedRecordView &view);

// Milliseconds of the system-wide clock that `published_ms` is read from.
std::uint64_t tick_ms();

} // namespace quorvane
