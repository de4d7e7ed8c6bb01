/*
 * Runs worker bodies on threads of their own and stops them together. Every thread's lambda holds
 * a shared_ptr to one Shared block with the stop signal and a count of running bodies. start
 * raises the count before the thread exists, and the lambda lowers it and wakes the waiter when
 * its body returns. stop_and_join raises the stop, waits up to its limit for the count to reach
 * zero, then joins all threads or, on a time-out, detaches them all, which leaves the block alive
 * for them.
 */
#include "worker_threads.hpp"

#include <system_error>

namespace quorvane {

bool StopSignal::wait_for(std::chrono::nanoseconds period) const {
    std::unique_lock lock(mutex_);
    // The predicate form returns true when stopped_ held, so the negation gives false on a stop
    // and true when the whole period passed.
    return !changed_.wait_for(lock, period, [this] { return stopped_; });
}

bool StopSignal::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void StopSignal::request_stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

// What a thread still shares after it has been left detached.
struct WorkerThreads::Shared {
    StopSignal stop;
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
};

WorkerThreads::WorkerThreads() : shared_(std::make_shared<Shared>()) {}

WorkerThreads::~WorkerThreads() { (void)stop_and_join(worker_stop_limit); }

bool WorkerThreads::start(std::function<void(const StopSignal &)> body) {
    {
        std::lock_guard lock(shared_->mutex);
        // Raised before the thread starts, so a body that ends at once can never bring the count
        // below zero, and a stop_and_join in between still waits for it.
        ++shared_->running;
    }
    try {
        threads_.emplace_back([shared = shared_, body = std::move(body)] {
            body(shared->stop);
            {
                std::lock_guard lock(shared->mutex);
                --shared->running;
            }
            shared->ended.notify_all();
        });
    } catch (const std::system_error &) {
        // The thread never started, so the count goes back down.
        std::lock_guard lock(shared_->mutex);
        --shared_->running;
        return false;
    }
    return true;
}

bool WorkerThreads::stop_and_join(std::chrono::milliseconds limit) {
    shared_->stop.request_stop();
    bool all_ended = false;
    {
        std::unique_lock lock(shared_->mutex);
        all_ended = shared_->ended.wait_for(lock, limit, [this] { return shared_->running == 0; });
    }
    for (std::thread &thread : threads_) {
        if (all_ended) {
            thread.join();
        } else {
            // The lambda's own shared_ptr keeps the Shared block alive for a detached thread.
            thread.detach();
        }
    }
    threads_.clear();
    return all_ended;
}

} // namespace quorvane
