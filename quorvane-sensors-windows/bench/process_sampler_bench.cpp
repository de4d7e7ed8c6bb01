// One full process sample over this machine's processes, over this machine with 10,000 more idle
// ones, and with large processes whose memory moves (2 of 1 GiB, 8 of 200 MiB that drop to half
// and come back every 3 s of the sampler's clock, 200 small ones). Each case runs twice: "pss",
// the sampler as the application runs it, and "stat_only", the same without the proportional
// reads, the floor it is measured against (aim: at most 1.2x). "per_process" is the time per
// listed process. Steady samples come 2 s apart after a first minute, as in a loop that has run
// for a while; enough of them that the reads of the large processes, which come in turn within
// the sampler's budget, are averaged in.

#include "processes/process_sampler.hpp"
#include "shared/shared_section.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/mman.h>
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

// The sampling loop's period, and how old a proportional read grows before it is renewed (the
// application's cadences).
constexpr std::uint64_t sample_step_ms = 2000;
constexpr std::chrono::milliseconds share_period{10'000};
constexpr int warm_samples = 30;

// The sampler as the application runs it, or without the proportional reads.
quorvane::ProcessSource source_of(bool proportional) {
    quorvane::ProcessSource source = quorvane::system_process_source();
    if (!proportional)
        source.proportional_memory = nullptr;
    return source;
}

// BETWEEN runs with the timing paused before each sample, given the sampler's clock.
void steady_samples(benchmark::State &state, bool proportional,
                    const std::function<void(std::uint64_t)> &between = {}) {
    const quorvane::ProcessSource source = source_of(proportional);
    quorvane::ProcessSampler sampler = quorvane::new_process_sampler(1, share_period);
    std::uint64_t now = quorvane::tick_ms();
    for (int i = 0; i < warm_samples; ++i) {
        if (between)
            between(now);
        sample_processes(sampler, now, source);
        now += sample_step_ms;
    }
    std::size_t listed = 0;
    std::size_t ids = 0;
    for (auto _ : state) {
        state.PauseTiming();
        now += sample_step_ms;
        if (between)
            between(now);
        ids += quorvane::enumerate_processes().size();
        state.ResumeTiming();
        const auto samples = sample_processes(sampler, now, source);
        listed += samples.size();
        benchmark::DoNotOptimize(samples.data());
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

void sample_this_machine(benchmark::State &state, bool proportional) {
    steady_samples(state, proportional);
}

BENCHMARK_CAPTURE(sample_this_machine, pss, true)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK_CAPTURE(sample_this_machine, stat_only, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

constexpr std::size_t mebibyte = 1024 * 1024;

// A child that holds MEBIBYTES of written private memory; a mover gives back half of it and
// writes it again, in turn, at each byte it reads from its pipe, and answers with a byte once
// done, so that the sampler sees the move.
class MemoryHolder {
  public:
    MemoryHolder(std::size_t mebibytes, bool mover) {
        int ask[2];
        int told[2];
        if (pipe(ask) != 0 || pipe(told) != 0) {
            std::perror("pipe");
            return;
        }
        child_ = fork();
        if (child_ < 0) {
            std::perror("fork");
            return;
        }
        if (child_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ask[1]);
            close(told[0]);
            hold(mebibytes * mebibyte, mover, ask[0], told[1]);
        }
        close(ask[0]);
        close(told[1]);
        ask_ = ask[1];
        told_ = told[0];
        char done = 0;
        if (::read(told_, &done, 1) != 1) // written once the memory is
            std::perror("memory holder");
    }
    MemoryHolder(const MemoryHolder &) = delete;
    MemoryHolder &operator=(const MemoryHolder &) = delete;
    ~MemoryHolder() {
        if (child_ <= 0)
            return;
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
        close(ask_);
        close(told_);
    }
    void move() {
        char byte = 1;
        if (::write(ask_, &byte, 1) != 1 || ::read(told_, &byte, 1) != 1)
            std::perror("memory holder");
    }

  private:
    [[noreturn]] static void hold(std::size_t bytes, bool mover, int ask, int told) {
        auto *memory = static_cast<char *>(
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (memory == MAP_FAILED)
            _exit(1);
        std::memset(memory, 0x5a, bytes);
        char byte = 1;
        if (::write(told, &byte, 1) != 1)
            _exit(1);
        while (!mover)
            pause();
        for (bool whole = true; ::read(ask, &byte, 1) == 1; whole = !whole) {
            if (whole)
                madvise(memory + bytes / 2, bytes / 2, MADV_DONTNEED);
            else
                std::memset(memory + bytes / 2, 0x5a, bytes / 2);
            if (::write(told, &byte, 1) != 1)
                _exit(1);
        }
        _exit(0);
    }

    pid_t child_ = 0;
    int ask_ = -1;
    int told_ = -1;
};

// The machine of the large case: its movers move every 3 s of the sampler's clock.
class LargeProcesses {
  public:
    LargeProcesses() : small_(200) {
        for (int i = 0; i < 2; ++i)
            holders_.push_back(std::make_unique<MemoryHolder>(1024, false));
        for (int i = 0; i < 8; ++i)
            movers_.push_back(std::make_unique<MemoryHolder>(200, true));
    }
    void at(std::uint64_t now_ms) {
        constexpr std::uint64_t move_ms = 3000;
        if (last_move_ms_ != 0 && now_ms - last_move_ms_ < move_ms)
            return;
        if (last_move_ms_ != 0) {
            for (const auto &mover : movers_)
                mover->move();
        }
        last_move_ms_ = now_ms;
    }

  private:
    IdleChildren small_;
    std::vector<std::unique_ptr<MemoryHolder>> holders_;
    std::vector<std::unique_ptr<MemoryHolder>> movers_;
    std::uint64_t last_move_ms_ = 0;
};

void sample_with_large_processes(benchmark::State &state, bool proportional) {
    // Writing 3.6 GiB takes a while on a busy machine, and each move writes 800 MiB again: made
    // once for both runs of the case, whose samples are few.
    static LargeProcesses large;
    steady_samples(state, proportional, [](std::uint64_t now) { large.at(now); });
}

BENCHMARK_CAPTURE(sample_with_large_processes, pss, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(sample_with_large_processes, stat_only, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

void sample_with_many_idle_processes(benchmark::State &state, bool proportional) {
    const IdleChildren children(many_processes);
    state.counters["children"] = static_cast<double>(children.size());
    steady_samples(state, proportional);
}

BENCHMARK_CAPTURE(sample_with_many_idle_processes, pss, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3);
BENCHMARK_CAPTURE(sample_with_many_idle_processes, stat_only, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3);

// The floor beside the steady sample: one open, read and close of every listed id's stat, and
// nothing else. On a machine where each system call is dear it is most of the sample's cost.
// The same for smaps_rollup, the dearer read, whose cost grows with the process's memory.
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
void first_samples(benchmark::State &state, bool proportional) {
    const quorvane::ProcessSource source = source_of(proportional);
    std::uint64_t now = quorvane::tick_ms();
    std::size_t listed = 0;
    for (auto _ : state) {
        quorvane::ProcessSampler sampler = quorvane::new_process_sampler(1, share_period);
        const auto samples = sample_processes(sampler, now, source);
        listed += samples.size();
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["per_process"] = benchmark::Counter(
        static_cast<double>(listed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void first_sample_of_this_machine(benchmark::State &state, bool proportional) {
    first_samples(state, proportional);
}

BENCHMARK_CAPTURE(first_sample_of_this_machine, pss, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_sample_of_this_machine, stat_only, false)->Unit(benchmark::kMillisecond);

void first_sample_with_many_idle_processes(benchmark::State &state, bool proportional) {
    const IdleChildren children(many_processes);
    first_samples(state, proportional);
}

BENCHMARK_CAPTURE(first_sample_with_many_idle_processes, pss, true)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK_CAPTURE(first_sample_with_many_idle_processes, stat_only, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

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
