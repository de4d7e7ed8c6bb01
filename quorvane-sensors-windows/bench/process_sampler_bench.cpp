// One full process sample over this machine's processes. "per_process" is the time per listed
// process; the aim is at most 20 microseconds.

#include "processes/process_sampler.hpp"
#include "shared/shared_section.hpp"

#include <benchmark/benchmark.h>

namespace {

void sample_this_machine(benchmark::State &state) {
    quorvane::ProcessSampler sampler = quorvane::new_process_sampler(1);
    std::uint64_t now = quorvane::tick_ms();
    sample_processes(sampler, now); // fills the description cache, as the running loop has
    std::size_t listed = 0;
    std::size_t ids = 0;
    for (auto _ : state) {
        now += 2000;
        const auto samples = sample_processes(sampler, now);
        listed += samples.size();
        benchmark::DoNotOptimize(samples.data());
        state.PauseTiming();
        ids += quorvane::enumerate_processes().size();
        state.ResumeTiming();
    }
    // Per listed process, and per process id tried: on Linux most ids are kernel threads, which
    // are not listed and, once known, not read.
    state.counters["processes"] =
        benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kAvgIterations);
    state.counters["ids"] =
        benchmark::Counter(static_cast<double>(ids), benchmark::Counter::kAvgIterations);
    state.counters["per_process"] = benchmark::Counter(
        static_cast<double>(listed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_id"] = benchmark::Counter(
        static_cast<double>(ids), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(sample_this_machine)->Unit(benchmark::kMillisecond);

// A sample with nothing known yet, as the first one: every image read.
void first_sample_of_this_machine(benchmark::State &state) {
    std::uint64_t now = quorvane::tick_ms();
    std::size_t listed = 0;
    for (auto _ : state) {
        quorvane::ProcessSampler sampler = quorvane::new_process_sampler(1);
        const auto samples = sample_processes(sampler, now);
        listed += samples.size();
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["per_process"] = benchmark::Counter(
        static_cast<double>(listed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(first_sample_of_this_machine)->Unit(benchmark::kMillisecond);

// The enumeration alone, the fixed part of a sample.
void enumerate_this_machine(benchmark::State &state) {
    for (auto _ : state) {
        const auto ids = quorvane::enumerate_processes();
        benchmark::DoNotOptimize(ids.data());
    }
}

BENCHMARK(enumerate_this_machine)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
