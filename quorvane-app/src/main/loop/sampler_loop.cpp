/*
 * Runs the sampling thread. Sampler::start opens the counters, reads the processor inputs and
 * opens the helper record; then each tick collects a counter sample, smooths it over a window,
 * feeds the disk baseline, reads the helper, builds a Snapshot, classifies a tier through
 * hysteresis and publishes a Status. The history ring, the kept process list, the disk baseline
 * and the icon tier carry over between ticks. SamplerSeams gathers the outside dependencies so
 * that tests can replace them, and sampler_loop owns the pause between ticks so that the stop
 * signal can cut it short.
 */
#include "loop/sampler_loop.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "app_flags.hpp"
#include "attribution/attribution.hpp"
#include "cadences.hpp"
#include "hardware_findings.hpp"
#include "helper/helper_launch.hpp"
#include "icons/tier_icon.hpp"
#include "loop/docker_poll.hpp"
#include "loop/hardware_figures.hpp"
#include "loop/running_stage.hpp"
#include "pressure/stalls.hpp"
#include "shared/shared_section.hpp"
#include "texts/finding_texts.hpp"

namespace quorvane {
namespace {

constexpr std::string_view main_window = "main";

float as_f32(double value) { return static_cast<float>(value); }

// Gives the tier delays to the hysteresis as plain millisecond counts.
constexpr std::uint64_t hysteresis_ms(std::chrono::milliseconds delay) {
    return static_cast<std::uint64_t>(delay.count());
}

} // namespace

SamplerSeams system_sampler_seams() {
    return SamplerSeams{
        .open_counters = [] { return open_counters(cadences::disk_listing_period); },
        .wait = cadences::counter_period,
        .now_ms = tick_ms,
        .load_baseline = [] { return load_disk_baseline(); },
        .save_baseline = [](DiskBaseline &baseline) { save_disk_baseline(baseline); },
        .icon = tier_icon,
        .processor = system_processor_sources(),
        .helper = system_helper_sources(helper_running),
        .processes = system_process_source(),
    };
}

// Overwrites the oldest point once the ring is full; the size stops growing at capacity.
void HistoryRing::push(const HistoryPoint &point) {
    points_[next_] = point;
    next_ = (next_ + 1) % capacity;
    size_ = std::min(size_ + 1, capacity);
}

std::vector<HistoryPoint> HistoryRing::oldest_first() const {
    std::vector<HistoryPoint> out;
    out.reserve(size_);
    // Steps back size_ slots from the next write, with capacity added so the unsigned sum cannot
    // go below 0. Example with capacity 4: a full ring with next_ 1 gives first 1 and the order 1,
    // 2, 3, 0; two points with next_ 2 give 0, 1.
    const std::size_t first = (next_ + capacity - size_) % capacity;
    for (std::size_t i = 0; i < size_; ++i) {
        out.push_back(points_[(first + i) % capacity]);
    }
    return out;
}

std::optional<Sampler> Sampler::start(SamplerHandles handles, SamplerSeams seams) {
    // Without counters the sampler does not start; a missing helper record does not stop it, since
    // the ticks reopen it.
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

// process_sampler_ is built from processor_.logical, so it relies on processor_ being initialized
// first by declaration order.
Sampler::Sampler(SamplerHandles handles, SamplerSeams seams,
                 std::unique_ptr<CounterSource> counters, ProcessorInputs processor,
                 HelperRecordState record)
    : handles_(std::move(handles)), seams_(std::move(seams)), counters_(std::move(counters)),
      processor_(std::move(processor)), record_(std::move(record)),
      process_sampler_(new_process_sampler(processor_.logical, cadences::share_period)),
      hysteresis_(new_tier_hysteresis(hysteresis_ms(cadences::tier_rise_delay),
                                      hysteresis_ms(cadences::tier_fall_delay))) {
    // The disk baseline is loaded once here, and the tick saves it every baseline_save_ticks
    // counted ticks.
    baseline_ = seams_.load_baseline();
}

// The tick's three forms of the counter sample.
struct Sampler::TickSamples {
    CounterSample raw;
    CounterSample mean;
    CounterSample median;
};

// What the tick concludes about the machine.
struct Sampler::Judgement {
    Classification candidate;
    Classification shown;
    std::vector<Verdict> verdicts;
};

bool Sampler::tick() {
    // The wait comes first; a failed collection ends the tick uncounted.
    const auto collected = sample_counters(*counters_, seams_.wait);
    if (!collected) {
        return false;
    }
    const TickSamples samples = smooth(*collected);
    const std::optional<double> saturation = feed_disk_baseline(samples.raw);
    // The count advances only when the tick completes, so a failed collection leaves tick_count_
    // and every cadence unchanged.
    const std::uint32_t counted = tick_count_ + 1;
    // The baseline is saved on multiples of baseline_save_ticks, after this tick's sample has been
    // recorded into it.
    save_baseline_when_due(counted);
    const HelperOutcome helper = helper_record_step(record_, helper_reconnect, seams_.helper);
    // One clock reading for the whole tick.
    const std::uint64_t now = seams_.now_ms();
    const Snapshot snapshot =
        build_snapshot(samples.median, saturation, helper.reading, counted, now);
    const Judgement judgement = judge(snapshot, now);
    add_history_point_when_due(counted, samples, saturation, judgement.shown.tier);
    if (judgement.shown.tier != icon_tier_) {
        update_icons(judgement.shown.tier);
    }
    publish(judgement, snapshot, samples.mean, helper);
    tick_count_ = counted;
    return true;
}

Sampler::TickSamples Sampler::smooth(const CounterSample &raw) {
    // The raw sample stands in for a missing mean or median.
    push_sample(window_, raw);
    const CounterSample mean = mean_sample(window_).value_or(raw);
    const CounterSample median = median_sample(window_).value_or(raw);
    return TickSamples{.raw = raw, .mean = mean, .median = median};
}

std::optional<double> Sampler::feed_disk_baseline(const CounterSample &raw) {
    record_disk_sample(baseline_, raw);
    return disk_saturation(baseline_);
}

void Sampler::save_baseline_when_due(std::uint32_t counted) {
    if (counted % cadences::baseline_save_ticks == 0) {
        seams_.save_baseline(baseline_);
    }
}

Snapshot Sampler::build_snapshot(const CounterSample &median, std::optional<double> saturation,
                                 const HelperReading &reading, std::uint32_t counted,
                                 std::uint64_t now) {
    Snapshot snapshot;
    // The snapshot's stalls come from the median, while the history points use the mean.
    snapshot.stalls = compute_stalls(median, processor_.logical, saturation);
    fill_hardware_fields(snapshot, median.perf_pct, median.frequency_mhz, processor_, reading);
    // The lambda captures this, so sampling uses the member process sampler and the seams' process
    // source.
    refresh_kept_processes(kept_processes_, counted, now, [this](std::uint64_t at) {
        return sample_processes(process_sampler_, at, seams_.processes);
    });
    // The Docker thread's containers as they stand.
    if (handles_.containers) {
        // The lock lasts only while the list is copied; a poisoned list gives no containers this
        // tick.
        snapshot.containers = shared_list_or_empty(handles_.containers->lock());
    }
    snapshot.processes = kept_processes_.processes;
    snapshot.now_ms = now;
    snapshot.utilization = as_f32(median.processor_time_pct);
    return snapshot;
}

Sampler::Judgement Sampler::judge(const Snapshot &snapshot, std::uint64_t now) {
    std::vector<CoreFinding> findings = build_thermal_findings(snapshot, processor_.spec);
    // The findings are classified before they are moved into the attribution.
    const Classification candidate = classify_tier(findings, snapshot.stalls);
    // The shown tier comes from the candidate through hysteresis state kept across ticks, set up
    // with the rise and fall delays at construction.
    const Classification shown = tier_hysteresis(hysteresis_, candidate, now);
    return Judgement{
        .candidate = candidate,
        .shown = shown,
        .verdicts = attribute_findings(snapshot, kept_processes_.groups, std::move(findings)),
    };
}

void Sampler::add_history_point_when_due(std::uint32_t counted, const TickSamples &samples,
                                         std::optional<double> saturation, Tier shown) {
    // Once per history period of counted ticks, its stalls from the mean.
    if (counted % cadences::history_ticks != 0) {
        return;
    }
    const Stalls history_stalls = compute_stalls(samples.mean, processor_.logical, saturation);
    // Its utilization is the raw sample's, not the mean's, and its tier is the shown one.
    history_.push(HistoryPoint{
        .utilization = as_f32(samples.raw.processor_time_pct),
        .cpu = history_stalls.cpu,
        .memory = history_stalls.memory,
        .io = history_stalls.io,
        .tier = shown,
    });
}

void Sampler::update_icons(Tier shown) {
    if (handles_.tray) {
        if (auto small = seams_.icon(shown, false)) {
            (void)handles_.tray->set_image(*small);
        }
    }
    // Without an app handle there is no window, yet the large icon is still decoded.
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

void Sampler::publish(const Judgement &judgement, const Snapshot &snapshot,
                      const CounterSample &mean, const HelperOutcome &helper) {
    if (!handles_.status) {
        return;
    }
    // Worked out before the lock is taken, which is held only for the swap: a page asking for
    // the status never waits for the running list of thousands of processes.
    Status next = status_default();
    // next starts from status_default, so no field keeps an earlier tick's value unless it is set
    // again.
    const Classification &shown = judgement.shown;
    next.tier = std::string(tier_text(shown.tier));
    fill_processor_status(next, processor_, snapshot, helper);
    next.utilization = mean.processor_time_pct;
    next.queue = mean.queue_length;
    next.available_mb = mean.available_mb;
    next.hard_faults = mean.pages_input_per_sec;
    // Seconds per transfer become milliseconds: 0.012 s reads 12.
    next.disk_ms = mean.disk_sec_per_transfer * 1000.0;
    next.disk_queue = mean.disk_queue_length;
    next.stall_cpu = snapshot.stalls.cpu;
    next.stall_memory = snapshot.stalls.memory;
    next.stall_io = snapshot.stalls.io;
    fill_running_status(next, judgement.verdicts, judgement.candidate, snapshot,
                        kept_processes_.groups, shown);
    // The last argument says whether the smoothing window holds a full sample_window_size of
    // samples.
    next.reason = reason_line(shown, judgement.candidate, window_.count == sample_window_size);
    next.history = history_.oldest_first();
    auto guard = handles_.status->lock();
    // A poisoned status keeps its old contents, and this tick's Status is dropped.
    if (guard.poisoned()) {
        return;
    }
    // The swap leaves the old Status in next, which is destroyed after the guard releases the
    // lock.
    std::swap(*guard, next);
}

void sampler_loop(SamplerHandles handles, SamplerSeams seams, const StopSignal &stop) {
    // The pause is taken here, where the stop can cut it short, instead of inside the tick.
    const std::chrono::nanoseconds pause = std::exchange(seams.wait, std::chrono::nanoseconds(0));
    auto sampler = Sampler::start(std::move(handles), std::move(seams));
    if (!sampler) {
        return;
    }
    // Each pass waits the pause first and ticks only if the stop has not come; a failed tick just
    // waits for the next one.
    while (stop.wait_for(pause)) {
        sampler->tick();
    }
}

void sampler_loop(SamplerHandles handles, const StopSignal &stop) {
    sampler_loop(std::move(handles), system_sampler_seams(), stop);
}

} // namespace quorvane
