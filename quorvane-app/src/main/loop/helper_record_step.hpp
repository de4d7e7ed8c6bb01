#pragma once
// The helper's shared record as the sampling thread reads it every tick: the view it holds and
// re-opens on request, the freshness of the copy, and what the page is told about temperatures.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/helper_record.hpp"
#include "shared/shared_section.hpp"

namespace quorvane {

// An open view of the record's section; dropping it closes the view.
class RecordView {
  public:
    RecordView() = default;
    RecordView(const RecordView &) = delete;
    RecordView &operator=(const RecordView &) = delete;
    virtual ~RecordView() = default;

    // The first 32-bit word straight from the section, outside the sequence protocol; nothing
    // when the section no longer holds it.
    virtual std::optional<std::uint32_t> direct_word() const = 0;
    // The consistent copy, or nothing when none could be taken.
    virtual HelperReading consistent_copy() const = 0;
    // Whether the section's name now stands for another section (the helper restarted).
    virtual bool replaced() const { return false; }
};

// What the step asks of the system; fakes in the tests.
struct HelperSources {
    std::function<std::unique_ptr<RecordView>()> open; // null when the section cannot be opened
    std::function<bool()> helper_running;
    std::function<std::uint64_t()> now_ms;
};

// The helper's section (a test names its own), the service query given, and the tick clock.
HelperSources system_helper_sources(std::function<bool()> helper_running,
                                    std::string section_name = std::string(section_base_name));

// Held by the sampling thread from its start: the view, or none.
struct HelperRecordState {
    std::unique_ptr<RecordView> view;
};

// The first opening, at the thread's start; a failure leaves no view and says nothing.
HelperRecordState open_helper_record(const HelperSources &sources);

struct HelperOutcome {
    HelperReading reading; // the copy, only when fresh
    bool temp_available = false;
    bool temp_offerable = false;
    std::string temp_reason;
};

inline constexpr std::uint32_t current_layout_version = 4;
inline constexpr std::uint64_t fresh_below_ms = 15001;
// Both programs read one system-wide clock, so a publication from the future is forged or broken;
// a few seconds of slack cover nothing real but keep the rule from hanging on a single tick.
inline constexpr std::uint64_t future_slack_ms = 5000;

// Bounds no real processor reaches and a forged record easily would: silicon neither works below
// -50 °C nor survives 150 °C, and no package draws more than 1000 W or less than nothing.
inline constexpr float lowest_plausible_celsius = -50.0F;
inline constexpr float highest_plausible_celsius = 150.0F;
inline constexpr float highest_plausible_watts = 1000.0F;

inline constexpr std::string_view helper_update_text =
    "An update is available for the background helper.";
inline constexpr std::string_view helper_out_of_date_text =
    "The background helper is out of date and needs updating.";
inline constexpr std::string_view helper_not_published_text =
    "The helper is running but has not published a reading yet.";
inline constexpr std::string_view helper_prompt_text =
    "Temperature needs a small background helper, which runs with                              "
    "system access so Quorvane itself never has to.";

// Age of a record at now_ms; a publication time in the future counts as age 0.
std::uint64_t record_age_ms(const HelperRecord &record, std::uint64_t now_ms);

// Of the current layout, younger than fresh_below_ms and published no more than future_slack_ms
// ahead of now_ms.
bool record_is_fresh(const HelperRecord &record, std::uint64_t now_ms);

// The record with every temperature and the power outside the physical bounds made absent (NaN).
HelperRecord with_plausible_values(HelperRecord record);

// One tick's step: takes the re-open request, re-opens when asked, when no view is held or when
// the held view's section was replaced (the new view opened before the old one closes), reads
// the record and words the outcome.
HelperOutcome helper_record_step(HelperRecordState &state, std::atomic<bool> &reconnect,
                                 const HelperSources &sources);

} // namespace quorvane
