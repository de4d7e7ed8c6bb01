#pragma once
// Calls made on the GTK event-loop thread from any thread.

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <string>

namespace quorvane::shell {

// Records the calling thread as the event-loop thread.
void mark_main_thread();
// Records that the event loop has ended: later calls from other threads fail instead of waiting.
void mark_loop_ended();
bool loop_ended();
bool on_event_loop_thread();
// Queues the call for the event-loop thread (made at once when already on it).
void post_to_main(std::function<void()> call);

// Runs f on the event-loop thread and returns its result; f returns a std::expected.
template <class F> auto on_main_thread(F &&f) -> decltype(f()) {
    using R = decltype(f());
    if (on_event_loop_thread()) {
        return f();
    }
    auto done = std::make_shared<std::promise<R>>();
    std::future<R> result = done->get_future();
    post_to_main([done, &f] { done->set_value(f()); });
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (loop_ended()) {
            // The call may still be queued and refer to f: leave it to the end of the process.
            return R(std::unexpect, std::string("the event loop has ended"));
        }
    }
    return result.get();
}

} // namespace quorvane::shell
