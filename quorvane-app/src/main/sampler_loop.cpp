/*
 * Drives the monitor's sampling. Sampler::start opens the counters and reads the processor inputs
 * through the seams. Each tick then collects one counter sample, smooths it over a window, and
 * derives stalls, findings and a tier held steady by hysteresis, then publishes a Status under the
 * shared lock. The state kept from tick to tick is the window, the disk baseline, the tick count,
 * the kept processes, the history ring and the tier the icons last showed. The seams let the
 * clock, counters, wait, icons and baseline storage be swapped; sampler_loop ticks without end.
 */
#include "sampler_loop.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "app_flags.hpp"
#include "attribution/attribution.hpp"
#include "docker_poll.hpp"
#include "finding_texts.hpp"
#include "hardware_figures.hpp"
#include "hardware_findings.hpp"
#include "installer/helper_launch.hpp"
#include "pressure/stalls.hpp"
#include "running_stage.hpp"
#include "shared/shared_section.hpp"
#include "tier_icon.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t rise_ms = 1500;
constexpr std::uint64_t fall_ms = 6000;
// The disk baseline is saved on counted ticks 120, 240, 360 and so on.
constexpr std::uint32_t baseline_save_ticks = 120;
constexpr std::string_view main_window = "main";

float as_f32(double value) { return static_cast<float>(value); }

} // namespace

SamplerSeams system_sampler_seams() {
    return SamplerSeams{
        .open_counters = open_counters,
        .wait = std::chrono::milliseconds(500),
        .now_ms = tick_ms,
        .load_baseline = [] { return load_disk_baseline(); },
        .save_baseline = [](DiskBaseline &baseline) { save_disk_baseline(baseline); },
        .icon = tier_icon,
        .processor = system_processor_sources(),
        .helper = system_helper_sources(helper_running),
        .processes = system_process_source(),
    };
}

// Once full, each push overwrites the oldest point: next_ wraps modulo capacity and size_ stops at
// capacity.
void HistoryRing::push(const HistoryPoint &point) {
    points_[next_] = point;
    next_ = (next_ + 1) % capacity;
    size_ = std::min(size_ + 1, capacity);
}

std::vector<HistoryPoint> HistoryRing::oldest_first() const {
    std::vector<HistoryPoint> out;
    out.reserve(size_);
    // Finds the oldest slot. For example, capacity 4, size_ 3 and next_ 1 give (1 + 4 - 3) % 4 =
    // 2, and the points come out from slots 2, 3, 0. Adding capacity first keeps the unsigned
    // subtraction from wrapping.
    const std::size_t first = (next_ + capacity - size_) % capacity;
    for (std::size_t i = 0; i < size_; ++i) {
        out.push_back(points_[(first + i) % capacity]);
    }
    return out;
}

// Returns nothing, with a message on stderr, when the counters or the processor inputs cannot be
// had. The helper record's state is kept whatever it holds, and never stops the start.
std::optional<Sampler> Sampler::start(SamplerHandles handles, SamplerSeams seams) {
    auto counters = seams.open_counters();
    if (!counters) {
        std::fputs("Quorvane could not open performance counters.\n", stderr);
        return std::nullopt;
    }
    auto processor = read_processor_inputs(seams.database(), seams.processor);
    if (!processor) {
        std::fprintf(stderr, "%s\n", processor.error().c_str());
        return std::nullopt;
    }
    HelperRecordState record = open_helper_record(seams.helper);
    return Sampler(std::move(handles), std::move(seams), std::move(*counters),
                   std::move(*processor), std::move(record));
}

Sampler::Sampler(SamplerHandles handles, SamplerSeams seams,
                 std::unique_ptr<CounterSource> counters, ProcessorInputs processor,
                 HelperRecordState record)
    : handles_(std::move(handles)), seams_(std::move(seams)), counters_(std::move(counters)),
      processor_(std::move(processor)), record_(std::move(record)),
      process_sampler_(new_process_sampler(processor_.logical)),
      hysteresis_(new_tier_hysteresis(rise_ms, fall_ms)) {
    // Loaded once here; tick writes it back from time to time through save_baseline.
    baseline_ = seams_.load_baseline();
}

// Returns false only when collection fails. Nothing else changes then, not even tick_count_, so
// the next tick repeats the same count.
bool Sampler::tick() {
    // 1. Collect (the wait comes first); a failed collection ends the tick uncounted.
    const auto collected = sample_counters(*counters_, seams_.wait);
    if (!collected) {
        return false;
    }
    const CounterSample &raw = *collected;

    // 2. The window's mean and median, the raw sample standing in for a missing one.
    push_sample(window_, raw);
    // Until the window can give a mean or median, the raw sample serves as both.
    const CounterSample mean = mean_sample(window_).value_or(raw);
    const CounterSample median = median_sample(window_).value_or(raw);

    // 3. The disk baseline learns from the raw sample.
    record_disk_sample(baseline_, raw);
    const std::optional<double> saturation = disk_saturation(baseline_);

    // 4. Count the tick.
    const std::uint32_t n = tick_count_;
    // n is the count before this tick and counted the count after it. Saving and the history
    // cadence both key off these two.
    const std::uint32_t counted = n + 1;
    if (counted % baseline_save_ticks == 0) {
        seams_.save_baseline(baseline_);
    }

    // 5. The helper's record: re-opened when asked or when none is held, judged for freshness.
    const HelperOutcome helper = helper_record_step(record_, helper_reconnect, seams_.helper);

    // 6. One clock reading for the whole tick.
    const std::uint64_t now = seams_.now_ms();

    // 7.-9. Stalls from the median; clock, power and temperature figures.
    Snapshot snapshot;
    // The stalls shown and classified come from the median, so a single spike in the window does
    // not move the tier.
    snapshot.stalls = compute_stalls(median, processor_.logical, saturation);
    fill_hardware_fields(snapshot, median.perf_pct, median.frequency_mhz, processor_,
                         helper.reading);

    // 10.-11. Processes on their cadence; the Docker thread's containers as they stand.
    refresh_kept_processes(kept_processes_, counted, now, [this](std::uint64_t at) {
        return sample_processes(process_sampler_, at, seams_.processes);
    });
    // Without a containers handle, the snapshot's container list stays as it was constructed.
    if (handles_.containers) {
        snapshot.containers = shared_list_or_empty(handles_.containers->lock());
    }

    // 12. The rest of the Snapshot.
    snapshot.processes = kept_processes_;
    snapshot.now_ms = now;
    snapshot.utilization = as_f32(median.processor_time_pct);

    // 13.-16. Findings, candidate, shown tier, verdicts.
    std::vector<CoreFinding> findings = build_thermal_findings(snapshot, processor_.spec);
    const Classification candidate = classify_tier(findings, snapshot.stalls);
    const Classification shown = tier_hysteresis(hysteresis_, candidate, now);
    const std::vector<Verdict> verdicts = attribute_findings(snapshot, std::move(findings));

    // 17.-18. A history point on every second counted tick, its stalls from the mean.
    if (n % 2 == 1) {
        const Stalls history_stalls = compute_stalls(mean, processor_.logical, saturation);
        history_.push(HistoryPoint{
            .utilization = as_f32(raw.processor_time_pct),
            .cpu = history_stalls.cpu,
            .memory = history_stalls.memory,
            .io = history_stalls.io,
            .tier = shown.tier,
        });
    }

    // 19. Icons and tooltip follow the shown tier only when it changes.
    if (shown.tier != icon_tier_) {
        update_icons(shown.tier);
    }

    // 20. Publish.
    publish(shown, candidate, snapshot, mean, verdicts, helper);

    // 21.
    tick_count_ = counted;
    return true;
}

// Each part is tried on its own: a missing tray, window or icon skips only that part. The set
// calls' results are discarded.
void Sampler::update_icons(Tier shown) {
    if (handles_.tray) {
        if (auto small = seams_.icon(shown, false)) {
            (void)handles_.tray->set_image(*small);
        }
    }
    // The main window is looked up by name on each change, so a window that does not exist yet is
    // skipped.
    auto window = handles_.app != nullptr ? handles_.app->get_window(main_window) : nullptr;
    if (auto large = seams_.icon(shown, true); window && large) {
        (void)window->set_icon(*large);
    }
    if (handles_.tray) {
        (void)handles_.tray->set_tooltip("Quorvane: " + std::string(tier_text(shown)));
    }
    // Set whatever the calls gave: the next attempt waits for the next change.
    icon_tier_ = shown;
}

void Sampler::publish(const Classification &shown, const Classification &candidate,
                      const Snapshot &snapshot, const CounterSample &mean,
                      const std::vector<Verdict> &verdicts, const HelperOutcome &helper) {
    // With no status handle, or a lock reporting poisoned, nothing is published; the tick still
    // counts.
    if (!handles_.status) {
        return;
    }
    auto guard = handles_.status->lock();
    if (guard.poisoned()) {
        return;
    }
    // Built fresh from status_default so no field carries over from the last tick. It replaces the
    // shared value in one assignment, while the lock is held.
    Status next = status_default();
    next.tier = std::string(tier_text(shown.tier));
    fill_processor_status(next, processor_, snapshot, helper);
    next.utilization = mean.processor_time_pct;
    next.queue = mean.queue_length;
    next.available_mb = mean.available_mb;
    next.hard_faults = mean.pages_input_per_sec;
    // Seconds per transfer become milliseconds: 0.012 gives 12.0.
    next.disk_ms = mean.disk_sec_per_transfer * 1000.0;
    next.disk_queue = mean.disk_queue_length;
    next.stall_cpu = snapshot.stalls.cpu;
    next.stall_memory = snapshot.stalls.memory;
    next.stall_io = snapshot.stalls.io;
    fill_running_status(next, verdicts, candidate, snapshot, shown);
    // The reason line is told whether the sample window has reached sample_window_size.
    next.reason = reason_line(shown, candidate, window_.count == sample_window_size);
    next.history = history_.oldest_first();
    *guard = std::move(next);
}

// Returns only when start fails. Otherwise it ticks forever, and a failed tick is simply followed
// by the next.
void sampler_loop(SamplerHandles handles) {
    auto sampler = Sampler::start(std::move(handles), system_sampler_seams());
    if (!sampler) {
        return;
    }
    for (;;) {
        sampler->tick();
    }
}

} // namespace quorvane
