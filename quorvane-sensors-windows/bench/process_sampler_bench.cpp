// One full process sample over this machine's processes, and over this machine with 10,000 more
// idle ones. "per_process" is the time per listed process; the aim is at most 10 microseconds
// for a steady sample (one stat read per process is the floor). Steady samples come 2 s apart
// after a first round of 10 s, so that every one renews the old proportional reads it has room
// for, as in a loop that has run for a while.

#include "processes/process_sampler.hpp"
#include "shared/shared_section.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int many_processes = 10'000;

// COUNT idle children in a process group of their own, all ended when this goes.
class IdleChildren {
  public:
    explicit IdleChildren(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child < 0) {
                std::perror("fork");
                break;
            }
            if (child == 0) {
                // Ends with the benchmark, however it ends.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;)
                    pause();
            }
            // Set on both sides, so that the group exists whichever runs first.
            if (group_ == 0)
                group_ = child;
            setpgid(child, group_);
            children_.push_back(child);
        }
    }
    IdleChildren(const IdleChildren &) = delete;
    IdleChildren &operator=(const IdleChildren &) = delete;
    ~IdleChildren() {
        if (group_ != 0)
            killpg(group_, SIGKILL);
        for (const pid_t child : children_) {
            kill(child, SIGKILL); // one that had not joined the group yet
            waitpid(child, nullptr, 0);
        }
    }
    std::size_t size() const { return children_.size(); }

  private:
    pid_t group_ = 0;
    std::vector<pid_t> children_;
};

// The sampling loop's period, and the samples in one round of the proportional read.
constexpr std::uint64_t sample_step_ms = 2000;
constexpr auto samples_per_round = static_cast<int>(quorvane::share_refresh_ms / sample_step_ms);

void steady_samples(benchmark::State &state) {
    quorvane::ProcessSampler sampler = quorvane::new_process_sampler(1);
    std::uint64_t now = quorvane::tick_ms();
    // One round first, as the running loop has had: the description cache is filled and every
    // proportional read is old, so each timed sample renews as many as it has room for.
    for (int i = 0; i <= samples_per_round; ++i) {
        sample_processes(sampler, now);
        now += sample_step_ms;
    }
    std::size_t listed = 0;
    std::size_t ids = 0;
    for (auto _ : state) {
        now += sample_step_ms;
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

void sample_this_machine(benchmark::State &state) { steady_samples(state); }

BENCHMARK(sample_this_machine)->Unit(benchmark::kMillisecond)->Iterations(10 * samples_per_round);

void sample_with_many_idle_processes(benchmark::State &state) {
    const IdleChildren children(many_processes);
    state.counters["children"] = static_cast<double>(children.size());
    steady_samples(state);
}

BENCHMARK(sample_with_many_idle_processes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * samples_per_round)
    ->Repetitions(3);

// The floor beside the steady sample: one open, read and close of every listed id's stat, and
// nothing else. On a machine where each system call is dear it is most of the sample's cost.
// The same for smaps_rollup, the dearer read that a steady sample makes for one process in five.
void reads_with_many_idle_processes(benchmark::State &state, const char *file) {
    const IdleChildren children(many_processes);
    std::size_t read = 0;
    std::array<char, 4096> buffer;
    for (auto _ : state) {
        state.PauseTiming();
        const auto entries = quorvane::enumerate_processes();
        state.ResumeTiming();
        for (const auto &entry : entries) {
            const std::string path = "/proc/" + std::to_string(entry.pid) + "/" + file;
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (::read(fd, buffer.data(), buffer.size()) > 0)
                ++read;
            close(fd);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["per_read"] = benchmark::Counter(
        static_cast<double>(read), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(reads_with_many_idle_processes, stat, "stat")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK_CAPTURE(reads_with_many_idle_processes, smaps_rollup, "smaps_rollup")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

// A sample with nothing known yet, as the first one: every image read.
void first_samples(benchmark::State &state) {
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

void first_sample_of_this_machine(benchmark::State &state) { first_samples(state); }

BENCHMARK(first_sample_of_this_machine)->Unit(benchmark::kMillisecond);

void first_sample_with_many_idle_processes(benchmark::State &state) {
    const IdleChildren children(many_processes);
    first_samples(state);
}

BENCHMARK(first_sample_with_many_idle_processes)->Unit(benchmark::kMillisecond)->Repetitions(3);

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
