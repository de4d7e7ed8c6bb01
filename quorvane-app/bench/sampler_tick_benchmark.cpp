// The sampling loop's own work for one tick (analysis, texts and the publication), without the
// 500 ms wait, over recorded counter readings.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "attribution/process_group.hpp"
#include "fake_shell.hpp"
#include "icons/tier_icon.hpp"
#include "loop/sampler_loop.hpp"
#include "loop_sources.hpp"
#include "scripted_counters.hpp"
#include "shared/helper_record.hpp"
#include "status/shared_status.hpp"

namespace {

using namespace quorvane;

constexpr std::uint32_t many_processes = 10'000;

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

// A busy desktop: 300 processes in a few dozen applications, Docker Desktop among them.
std::shared_ptr<testing::RecordedProcesses> desktop_processes() {
    struct App {
        const char *name;
        int count;
    };
    static constexpr App apps[] = {
        {"chrome.exe", 48},        {"svchost.exe", 90},
        {"Code.exe", 14},          {"msedgewebview2.exe", 12},
        {"RuntimeBroker.exe", 10}, {"com.docker.backend.exe", 3},
        {"Docker Desktop.exe", 5}, {"vmmem", 1},
        {"MsMpEng.exe", 1},        {"explorer.exe", 1},
        {"Teams.exe", 8},          {"conhost.exe", 12},
        {"node.exe", 9},           {"python.exe", 4},
        {"SearchIndexer.exe", 1},  {"dllhost.exe", 6},
    };
    auto recorded = std::make_shared<testing::RecordedProcesses>();
    recorded->step = 20'000; // 2 ms of processor time per process between samples
    std::uint32_t pid = 4;
    const auto add = [&](const std::string &name) {
        recorded->table[pid] =
            RawProcess{name, "C:\\Apps\\" + name, 0, (std::uint64_t{pid % 97} + 3) << 20, pid};
        pid += 4;
    };
    for (const App &app : apps) {
        for (int i = 0; i < app.count; ++i) {
            add(app.name);
        }
    }
    while (recorded->table.size() < 300) {
        add("worker" + std::to_string(recorded->table.size()) + ".exe");
    }
    return recorded;
}

// A machine that a background job has filled: 10,000 processes, most of them idle copies of one
// program, with a few hundred distinct others and one hog.
std::shared_ptr<testing::RecordedProcesses> crowded_processes() {
    auto recorded = std::make_shared<testing::RecordedProcesses>();
    recorded->step = 2'000;
    for (std::uint32_t pid = 1; pid <= many_processes; ++pid) {
        const std::string name = pid % 3 == 0 ? "sleep" : "tool" + std::to_string(pid % 400);
        recorded->table[pid] =
            RawProcess{name, "/usr/bin/" + name, 0, (std::uint64_t{pid % 97} + 3) << 20, pid};
    }
    recorded->table[many_processes + 1] =
        RawProcess{"hog", "/usr/bin/hog", 0, 64ULL << 20, many_processes + 1};
    return recorded;
}

std::vector<Container> desktop_containers() {
    return {
        {"3f1c9e0a2b7d", "postgres", 420ULL << 20, 2048ULL << 20, 3.5F},
        {"9a8b7c6d5e4f", "redis", 60ULL << 20, std::nullopt, 0.4F},
        {"0123456789ab", "api", 780ULL << 20, 1024ULL << 20, 22.0F},
        {"ba9876543210", "worker", 1300ULL << 20, std::nullopt, 41.0F},
    };
}

// A fresh helper record with a package close to TjMax, so the findings have work to do.
HelperRecord desktop_record() {
    HelperRecord record = fresh_helper_record();
    record.published_ms = 1'000'000;
    record.package_celsius = 96.0F;
    record.package_watts = 88.0F;
    record.tjmax_celsius = 100.0F;
    record.zone_count = 8;
    for (std::size_t i = 0; i < 8; ++i) {
        record.zone_celsius[i] = 60.0F + static_cast<float>(i) * 5.0F;
        copy_zone_label(record.zone_label[i], "Core " + std::to_string(i));
    }
    return record;
}

// Ticks on the recorded readings; with PROCESSES, those, the desktop's containers and
// the helper.
void run_ticks(benchmark::State &state, std::shared_ptr<testing::RecordedProcesses> processes) {
    const bool busy = processes != nullptr;
    testing::CallLog log;
    testing::FakeApp app(log);
    app.add_window("main");
    auto tray = app.build_tray(testing::quiet_tray());
    auto status = make_shared_status();
    auto containers =
        std::make_shared<ContainerList>(busy ? desktop_containers() : std::vector<Container>{});
    auto source = std::make_unique<testing::ScriptedCounters>();
    testing::ScriptedCounters *counters = source.get();
    std::uint64_t clock_ms = 0;
    SamplerSeams seams{
        .open_counters = [&source]() -> CounterOpening { return std::move(source); },
        .wait = std::chrono::nanoseconds(0),
        .now_ms = [&clock_ms] { return clock_ms += 500; },
        .load_baseline = [] { return DiskBaseline{}; },
        .save_baseline = [](DiskBaseline &) {},
        .icon = tier_icon,
        .processor = testing::anonymous_processor(8),
        .helper = busy ? testing::published_helper(desktop_record()) : testing::no_helper(),
        .processes = busy ? testing::recorded_process_source(processes) : testing::no_processes(),
    };
    auto sampler = Sampler::start(
        SamplerHandles{.tray = *tray, .app = &app, .containers = containers, .status = status},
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

void BM_SamplerTick(benchmark::State &state) { run_ticks(state, nullptr); }

// The target: a median of at most 1 ms per tick.
void BM_SamplerTickBusyDesktop(benchmark::State &state) { run_ticks(state, desktop_processes()); }

// The target: at most 10 ms per tick, one in four of them with a process sample (here from the
// recorded table, so the system's reads are not counted).
void BM_SamplerTickTenThousandProcesses(benchmark::State &state) {
    run_ticks(state, crowded_processes());
}
BENCHMARK(BM_SamplerTick);
BENCHMARK(BM_SamplerTickBusyDesktop)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SamplerTickTenThousandProcesses)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The target: at most 5 ms to group 10,000 processes with 10,000 distinct names.
void BM_GroupTenThousandDistinctNames(benchmark::State &state) {
    std::vector<ProcessSample> samples;
    for (std::uint32_t pid = 1; pid <= many_processes; ++pid) {
        ProcessSample sample;
        sample.name = (pid % 2 == 0 ? "Worker-" : "worker-") + std::to_string(pid);
        sample.pid = pid;
        sample.memory = std::uint64_t{pid % 97} << 20;
        samples.push_back(std::move(sample));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(group_processes(samples).data());
    }
}
BENCHMARK(BM_GroupTenThousandDistinctNames)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
