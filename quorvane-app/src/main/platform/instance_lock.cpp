#include "platform/instance_lock.hpp"

#include <thread>

namespace quorvane {

bool is_show_request(std::string_view bytes) {
    return bytes == show_request || bytes == show_request.substr(0, show_request.size() - 1);
}

Launch claim_launch(const InstancePlace &place, std::chrono::milliseconds patience) {
    constexpr std::chrono::milliseconds retry_step{100};
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        auto claim = try_lock_instance(place);
        if (!claim) {
            return Launch{};
        }
        if (*claim) {
            return Launch{.lock = std::make_shared<InstanceLock>(std::move(**claim))};
        }
        // A copy that holds the lock and cannot be reached is still running: two copies would
        // be what the rule is for, so this launch ends all the same.
        if (request_show(place) || std::chrono::steady_clock::now() >= deadline) {
            return Launch{.lock = nullptr, .another_runs = true};
        }
        std::this_thread::sleep_for(retry_step);
    }
}

} // namespace quorvane
