// The sampling loop's own work for one tick (analysis, texts and the publication), without the
// 500 ms wait, over recorded counter readings.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fake_shell.hpp"
#include "sampler_loop.hpp"
#include "scripted_counters.hpp"
#include "shared_status.hpp"
#include "tier_icon.hpp"

namespace {

using namespace quorvane;

// Readings as a busy machine gives them, one every 500 ms.
std::vector<CounterSample> recorded_readings() {
    std::vector<CounterSample> readings;
    for (int i = 0; i < 64; ++i) {
        CounterSample s;
        s.perf_pct = 96.0 + i % 5;
        s.frequency_mhz = 2600.0;
        s.processor_time_pct = 35.0 + (i * 7) % 50;
        s.queue_length = (i % 9) * 0.75;
        s.pages_input_per_sec = (i % 13) * 310.0;
        s.available_mb = 5200.0 - (i % 17) * 40.0;
        s.disk_sec_per_transfer = 0.0004 + (i % 11) * 0.0009;
        s.disk_queue_length = (i % 6) * 0.5;
        readings.push_back(s);
    }
    return readings;
}

void BM_SamplerTick(benchmark::State &state) {
    testing::CallLog log;
    testing::FakeApp app(log);
    app.add_window("main");
    auto tray = app.build_tray(testing::quiet_tray());
    auto status = make_shared_status();
    auto query = std::make_unique<testing::ScriptedQuery>();
    testing::ScriptedQuery *counters = query.get();
    std::uint64_t clock_ms = 0;
    SamplerSeams seams{
        .open_query = [&query]() -> std::unique_ptr<CounterQuery> { return std::move(query); },
        .wait = std::chrono::nanoseconds(0),
        .now_ms = [&clock_ms] { return clock_ms += 500; },
        .load_baseline = [] { return DiskBaseline{}; },
        .save_baseline = [](DiskBaseline &) {},
        .icon = tier_icon,
        .logical_processors = [] { return 8U; },
    };
    auto sampler = Sampler::start(
        SamplerHandles{.tray = *tray, .app = &app, .containers = nullptr, .status = status},
        std::move(seams));
    const auto readings = recorded_readings();
    // A full history, as after five minutes.
    for (int i = 0; i < 700; ++i) {
        counters->script.push_back(readings[i % readings.size()]);
        sampler->tick();
    }
    std::size_t next = 0;
    for (auto _ : state) {
        counters->script.push_back(readings[next++ % readings.size()]);
        benchmark::DoNotOptimize(sampler->tick());
    }
}
BENCHMARK(BM_SamplerTick);

} // namespace

BENCHMARK_MAIN();
