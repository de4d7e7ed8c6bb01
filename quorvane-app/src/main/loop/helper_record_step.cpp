/*
 * Each tick the sampling thread reopens the helper's shared section when needed, takes a
 * consistent copy of its record, drops it when stale, blanks implausible values and turns what it
 * found into the temperature flags and text for the page. SectionView adapts the shared-section
 * calls to RecordView, and HelperSources lets the tests replace opening, the service check and the
 * clock.
 */
#include "loop/helper_record_step.hpp"

#include <optional>
#include <utility>

namespace quorvane {
namespace {

class SectionView final : public RecordView {
  public:
    explicit SectionView(SharedRecordView view) : view_(std::move(view)) {}
    // The view sits in an optional so that the destructor can move it into close_shared_record.
    ~SectionView() override { close_shared_record(std::move(*view_)); }

    std::optional<std::uint32_t> direct_word() const override { return read_layout_word(*view_); }
    HelperReading consistent_copy() const override { return read_shared_record(*view_); }
    bool replaced() const override { return shared_record_replaced(*view_); }

  private:
    std::optional<SharedRecordView> view_;
};

// The cases, in order: a reading together with the current layout word; a direct word of another
// layout; anything else while the helper runs; anything else with no helper running.
HelperOutcome worded_outcome(HelperReading reading, std::optional<std::uint32_t> direct_word,
                             const HelperSources &sources) {
    HelperOutcome outcome;
    const bool current_word = direct_word == current_layout_version;
    if (reading && current_word) {
        outcome.temp_available = true;
        if (reading->helper_revision <= current_layout_version) {
            outcome.temp_offerable = true;
            outcome.temp_reason = helper_update_text;
        }
    } else if (direct_word && !current_word) {
        outcome.temp_offerable = true;
        outcome.temp_reason = helper_out_of_date_text;
    } else if (sources.helper_running()) {
        outcome.temp_reason = helper_not_published_text;
    } else {
        outcome.temp_offerable = true;
        outcome.temp_reason = helper_prompt_text;
    }
    outcome.reading = std::move(reading);
    return outcome;
}

// Written as a test for being inside, so that NaN, which fails every comparison, stays absent.
void drop_outside(float &value, float lowest, float highest) {
    if (!(value >= lowest && value <= highest)) {
        value = record_nan();
    }
}

} // namespace

HelperSources system_helper_sources(std::function<bool()> helper_running,
                                    std::string section_name) {
    return HelperSources{
        .open = [section_name = std::move(section_name)]() -> std::unique_ptr<RecordView> {
            auto view = open_shared_record(section_name);
            if (!view) {
                return nullptr;
            }
            return std::make_unique<SectionView>(std::move(*view));
        },
        .helper_running = std::move(helper_running),
        .now_ms = [] { return tick_ms(); },
    };
}

HelperRecordState open_helper_record(const HelperSources &sources) {
    return HelperRecordState{sources.open()};
}

// Subtracts only when now is the later time, so an early clock cannot wrap the unsigned age.
std::uint64_t record_age_ms(const HelperRecord &record, std::uint64_t now_ms) {
    return record.published_ms > now_ms ? 0 : now_ms - record.published_ms;
}

// Example at now 100000: a publication at 104000 passes the slack with age 0, while 106000 fails
// it; one at 85000 is 15000 old and fresh, while 84999 is not.
bool record_is_fresh(const HelperRecord &record, std::uint64_t now_ms) {
    return record.layout_version == current_layout_version &&
           record.published_ms <= now_ms + future_slack_ms &&
           record_age_ms(record, now_ms) < fresh_below_ms;
}

HelperRecord with_plausible_values(HelperRecord record) {
    drop_outside(record.package_celsius, lowest_plausible_celsius, highest_plausible_celsius);
    drop_outside(record.tjmax_celsius, lowest_plausible_celsius, highest_plausible_celsius);
    drop_outside(record.package_watts, 0.0F, highest_plausible_watts);
    for (float &celsius : record.zone_celsius) {
        drop_outside(celsius, lowest_plausible_celsius, highest_plausible_celsius);
    }
    return record;
}

HelperOutcome helper_record_step(HelperRecordState &state, std::atomic<bool> &reconnect,
                                 const HelperSources &sources) {
    // exchange clears the request in the same step that reads it, so a request set while this tick
    // runs is kept for the next one.
    const bool requested = reconnect.exchange(false);
    if (requested || !state.view || state.view->replaced()) {
        std::unique_ptr<RecordView> opened = sources.open();
        state.view = std::move(opened); // the old view, if any, closes here
    }
    // Opening failed: the old view is already gone, and the next tick tries again.
    if (!state.view) {
        return worded_outcome(std::nullopt, std::nullopt, sources);
    }
    // The word is read apart from the copy, so a record of another layout still shows up as out of
    // date.
    const std::optional<std::uint32_t> direct_word = state.view->direct_word();
    HelperReading reading = state.view->consistent_copy();
    if (reading && !record_is_fresh(*reading, sources.now_ms())) {
        reading.reset();
    }
    if (reading) {
        reading = with_plausible_values(std::move(*reading));
    }
    return worded_outcome(std::move(reading), direct_word, sources);
}

} // namespace quorvane
