#pragma once
// The first copy's side of the instance lock in a test: a thread that waits for show requests on
// the lock it holds and counts them.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/instance_lock.hpp"

namespace quorvane::testing {

class ShowListener {
  public:
    ShowListener(InstanceLock lock, InstancePlace place)
        : state_(std::make_shared<State>(std::move(lock))), place_(std::move(place)) {
        thread_ = std::thread([state = state_] {
            while (state->lock.wait_for_show_request()) {
                std::lock_guard hold(state->mutex);
                ++state->requests;
                state->changed.notify_all();
                if (state->stopping) {
                    break;
                }
            }
            std::lock_guard hold(state->mutex);
            state->ended = true;
            state->changed.notify_all();
        });
    }
    // Asks the thread to end with one last request; a thread that does not end in time is left
    // to the end of the process, with the lock, rather than hang the test.
    ~ShowListener() {
        {
            std::lock_guard hold(state_->mutex);
            state_->stopping = true;
        }
        (void)request_show(place_);
        std::unique_lock hold(state_->mutex);
        if (state_->changed.wait_for(hold, std::chrono::seconds(5),
                                     [&] { return state_->ended; })) {
            hold.unlock();
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    ShowListener(const ShowListener &) = delete;
    ShowListener &operator=(const ShowListener &) = delete;

    // The requests heard so far, once there are at least `count` or the limit has passed.
    int requests_once(int count, std::chrono::milliseconds limit) const {
        std::unique_lock hold(state_->mutex);
        state_->changed.wait_for(hold, limit, [&] { return state_->requests >= count; });
        return state_->requests;
    }
    bool ended() const {
        std::lock_guard hold(state_->mutex);
        return state_->ended;
    }

  private:
    struct State {
        explicit State(InstanceLock held) : lock(std::move(held)) {}
        InstanceLock lock;
        std::mutex mutex;
        std::condition_variable changed;
        int requests = 0;
        bool stopping = false;
        bool ended = false;
    };
    std::shared_ptr<State> state_;
    InstancePlace place_;
    std::thread thread_;
};

} // namespace quorvane::testing
