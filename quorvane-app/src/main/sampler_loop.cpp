#include "sampler_loop.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "counters/stalls.hpp"
#include "finding_texts.hpp"
#include "logical_processors.hpp"
#include "shared/shared_section.hpp"
#include "tier_icon.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t rise_ms = 1500;
constexpr std::uint64_t fall_ms = 6000;
constexpr std::uint32_t baseline_save_ticks = 120;
constexpr std::string_view main_window = "main";

float as_f32(double value) { return static_cast<float>(value); }

} // namespace

SamplerSeams system_sampler_seams() {
    return SamplerSeams{
        .open_query = open_counter_query,
        .wait = std::chrono::milliseconds(500),
        .now_ms = tick_ms,
        .load_baseline = [] { return load_disk_baseline(); },
        .save_baseline = [](DiskBaseline &baseline) { save_disk_baseline(baseline); },
        .icon = tier_icon,
        .logical_processors = [] { return logical_processor_count(reported_logical_processors()); },
    };
}

void HistoryRing::push(const HistoryPoint &point) {
    points_[next_] = point;
    next_ = (next_ + 1) % capacity;
    size_ = std::min(size_ + 1, capacity);
}

std::vector<HistoryPoint> HistoryRing::oldest_first() const {
    std::vector<HistoryPoint> out;
    out.reserve(size_);
    const std::size_t first = (next_ + capacity - size_) % capacity;
    for (std::size_t i = 0; i < size_; ++i) {
        out.push_back(points_[(first + i) % capacity]);
    }
    return out;
}

std::optional<Sampler> Sampler::start(SamplerHandles handles, SamplerSeams seams) {
    auto counters = open_counters(seams.open_query);
    if (!counters) {
        std::fputs("Quorvane could not open performance counters.\n", stderr);
        return std::nullopt;
    }
    return Sampler(std::move(handles), std::move(seams), std::move(*counters));
}

Sampler::Sampler(SamplerHandles handles, SamplerSeams seams, CounterSet counters)
    : handles_(std::move(handles)), seams_(std::move(seams)), counters_(std::move(counters)),
      hysteresis_(new_tier_hysteresis(rise_ms, fall_ms)) {
    // The processor and helper inputs read at start; of them the loop itself needs the logical
    // processor count for the processor stall.
    logical_ = std::max<std::uint32_t>(1, seams_.logical_processors());
    baseline_ = seams_.load_baseline();
}

bool Sampler::tick() {
    // 1. Collect (the wait comes first); a failed collection ends the tick uncounted.
    const auto collected = sample_counters(counters_, seams_.wait);
    if (!collected) {
        return false;
    }
    const CounterSample &raw = *collected;

    // 2. The window's mean and median, the raw sample standing in for a missing one.
    push_sample(window_, raw);
    const CounterSample mean = mean_sample(window_).value_or(raw);
    const CounterSample median = median_sample(window_).value_or(raw);

    // 3. The disk baseline learns from the raw sample.
    record_disk_sample(baseline_, raw);
    const std::optional<double> saturation = disk_saturation(baseline_);

    // 4. Count the tick.
    const std::uint32_t n = tick_count_;
    const std::uint32_t counted = n + 1;
    if (counted % baseline_save_ticks == 0) {
        seams_.save_baseline(baseline_);
    }

    // 5. The helper record stage contributes nothing until it is wired in.
    // 6. One clock reading for the whole tick.
    const std::uint64_t now = seams_.now_ms();

    // 7.-12. The Snapshot; the clock, power, temperature, process and container stages
    // contribute nothing until they are wired in.
    Snapshot snapshot;
    snapshot.stalls = compute_stalls(median, logical_, saturation);
    snapshot.now_ms = now;
    snapshot.utilization = as_f32(median.processor_time_pct);
    snapshot.throttle = false;
    snapshot.throttle_reason = ThrottleReason::Unspecified;

    // 13.-16. Findings (none from the hardware stage yet), candidate, shown tier, verdicts.
    const std::vector<CoreFinding> findings;
    const Classification candidate = classify_tier(findings, snapshot.stalls);
    const Classification shown = tier_hysteresis(hysteresis_, candidate, now);

    // 17.-18. A history point on every second counted tick, its stalls from the mean.
    if (n % 2 == 1) {
        const Stalls history_stalls = compute_stalls(mean, logical_, saturation);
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
    publish(shown, candidate, snapshot, mean);

    // 21.
    tick_count_ = counted;
    return true;
}

void Sampler::update_icons(Tier shown) {
    if (handles_.tray) {
        if (auto small = seams_.icon(shown, false)) {
            (void)handles_.tray->set_image(*small);
        }
    }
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
                      const Snapshot &snapshot, const CounterSample &mean) {
    if (!handles_.status) {
        return;
    }
    auto guard = handles_.status->lock();
    if (guard.poisoned()) {
        return;
    }
    // Fields of the stages that are not wired in keep their default values.
    Status next = status_default();
    next.tier = std::string(tier_text(shown.tier));
    next.logical = logical_;
    next.threads = logical_;
    next.utilization = mean.processor_time_pct;
    next.queue = mean.queue_length;
    next.available_mb = mean.available_mb;
    next.hard_faults = mean.pages_input_per_sec;
    next.disk_ms = mean.disk_sec_per_transfer * 1000.0;
    next.disk_queue = mean.disk_queue_length;
    next.stall_cpu = snapshot.stalls.cpu;
    next.stall_memory = snapshot.stalls.memory;
    next.stall_io = snapshot.stalls.io;
    next.reason = reason_line(shown, candidate, window_.count == sample_window_size);
    next.history = history_.oldest_first();
    *guard = std::move(next);
}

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
