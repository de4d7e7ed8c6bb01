#pragma once
// The application's worker threads (sampling, Docker polling, keep-on-top): each runs until it is
// asked to stop, and quitting waits for them before the window and the shell go, since they reach
// both.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {

// Raised once, when the threads are to end; their pauses wait on it.
class StopSignal {
  public:
    // Waits for the period unless the stop comes first; false once the stop has come.
    bool wait_for(std::chrono::nanoseconds period) const;
    bool stopped() const;
    void request_stop();

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopped_ = false;
};

class WorkerThreads {
  public:
    WorkerThreads();
    // Stops and joins what still runs, within the same bound as a quit.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    // Starts body on a thread of its own; false when no thread could be started.
    bool start(std::function<void(const StopSignal &)> body);

    // Raises the stop and waits up to limit for every thread to end; true when all have ended
    // and were joined. A thread still running then is left detached (it keeps what it shares
    // with the others alive).
    bool stop_and_join(std::chrono::milliseconds limit);

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

// How long a quit waits for the worker threads: a Docker listing under way may take longer, and
// the program then ends without freeing what such a thread could still reach.
inline constexpr std::chrono::milliseconds worker_stop_limit{3000};

} // namespace quorvane
