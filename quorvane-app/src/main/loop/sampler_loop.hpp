#pragma once
// The sampling thread: once per counter period it collects the counters, smooths them, judges the
// machine, keeps five minutes of history, re-tints the icons when the shown tier changes and
// publishes a new Status.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "analysis_records.hpp"
#include "cadences.hpp"
#include "counters/counter_set.hpp"
#include "counters/disk_baseline.hpp"
#include "loop/helper_record_step.hpp"
#include "loop/processor_inputs.hpp"
#include "loop/running_stage.hpp"
#include "pressure/sample_window.hpp"
#include "processes/process_sampler.hpp"
#include "shell.hpp"
#include "startup.hpp"
#include "status/status.hpp"
#include "tier.hpp"
#include "worker_threads.hpp"

namespace quorvane {

// What the loop takes from outside: production binds the platform, tests bind fakes.
struct SamplerSeams {
    CounterSourceOpener open_counters;
    std::chrono::nanoseconds wait = cadences::counter_period;
    std::function<std::uint64_t()> now_ms;
    std::function<DiskBaseline()> load_baseline;
    std::function<void(DiskBaseline &)> save_baseline;
    std::function<std::optional<shell::Image>(Tier, bool)> icon;
    // The processor and machine inputs, read once at start.
    ProcessorSources processor;
    std::function<std::expected<SpecFile, SpecDatabaseError>()> database = [] {
        return parse_spec_database();
    };
    // The helper's shared record, the service query and the record's clock.
    HelperSources helper;
    ProcessSource processes;
};

SamplerSeams system_sampler_seams();

// The five-minute graph: at most 300 points, oldest first, in a ring that stops growing.
class HistoryRing {
  public:
    static constexpr std::size_t capacity = cadences::history_points;
    void push(const HistoryPoint &point);
    std::vector<HistoryPoint> oldest_first() const;
    std::size_t size() const { return size_; }

  private:
    std::array<HistoryPoint, capacity> points_{};
    std::size_t next_ = 0;
    std::size_t size_ = 0;
};

class Sampler {
  public:
    // Opens the counters and reads the start-up inputs; absent (after the error line) when the
    // counters cannot be opened or the built-in database does not parse.
    static std::optional<Sampler> start(SamplerHandles handles, SamplerSeams seams);

    // One tick; false when the collection failed and nothing else ran.
    bool tick();

    std::uint32_t tick_count() const { return tick_count_; }
    Tier icon_tier() const { return icon_tier_; }
    const HistoryRing &history() const { return history_; }

  private:
    Sampler(SamplerHandles handles, SamplerSeams seams, std::unique_ptr<CounterSource> counters,
            ProcessorInputs processor, HelperRecordState record);

    struct TickSamples;
    struct Judgement;

    // The steps of one tick, in their order.
    TickSamples smooth(const CounterSample &raw);
    std::optional<double> feed_disk_baseline(const CounterSample &raw);
    void save_baseline_when_due(std::uint32_t counted);
    Snapshot build_snapshot(const CounterSample &median, std::optional<double> saturation,
                            const HelperReading &reading, std::uint32_t counted, std::uint64_t now);
    Judgement judge(const Snapshot &snapshot, std::uint64_t now);
    void add_history_point_when_due(std::uint32_t counted, const TickSamples &samples,
                                    std::optional<double> saturation, Tier shown);
    void update_icons(Tier shown);
    void publish(const Judgement &judgement, const Snapshot &snapshot, const CounterSample &mean,
                 const HelperOutcome &helper);

    SamplerHandles handles_;
    SamplerSeams seams_;
    std::unique_ptr<CounterSource> counters_;
    ProcessorInputs processor_;
    HelperRecordState record_;
    ProcessSampler process_sampler_;
    KeptProcesses kept_processes_;
    SampleWindow window_ = new_sample_window();
    DiskBaseline baseline_;
    TierHysteresis hysteresis_;
    HistoryRing history_;
    std::uint32_t tick_count_ = 0;
    Tier icon_tier_ = Tier::Easy;
};

// The thread body: a tick after each wait of the seams until the stop; returns at once when the
// counters cannot be opened.
void sampler_loop(SamplerHandles handles, SamplerSeams seams, const StopSignal &stop);

// The same on this machine's counters and sources.
void sampler_loop(SamplerHandles handles, const StopSignal &stop);

} // namespace quorvane
