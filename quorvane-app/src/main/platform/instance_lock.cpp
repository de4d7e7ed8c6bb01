#include "platform/instance_lock.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "fatal.hpp"

namespace quorvane {

bool is_show_request(std::string_view bytes) {
    return bytes == show_request || bytes == show_request.substr(0, show_request.size() - 1);
}

bool InstanceLock::wait_for_show_request(const std::function<void()> &hand_on) {
    const std::lock_guard serving(serving_->mutex);
    return !serving_->given_up && wait_on_channel(hand_on);
}

void InstanceLock::give_up() {
    end_waits();
    const std::lock_guard serving(serving_->mutex);
    if (!serving_->given_up) {
        release();
        serving_->given_up = true;
    }
}

namespace {

Launch ended(LaunchOutcome outcome) {
    return Launch{.outcome = outcome, .lock = nullptr, .without_rule = std::nullopt};
}

} // namespace

Launch claim_launch(const ClaimSteps &steps, std::chrono::milliseconds patience) {
    constexpr std::chrono::milliseconds retry_step{100};
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + patience;
    for (;;) {
        auto claim = steps.try_lock();
        if (!claim) {
            return Launch{.outcome = LaunchOutcome::WithoutRule,
                          .lock = nullptr,
                          .without_rule = claim.error()};
        }
        if (*claim) {
            return Launch{.outcome = LaunchOutcome::First,
                          .lock = std::make_shared<InstanceLock>(std::move(**claim)),
                          .without_rule = std::nullopt};
        }
        // Held, and unanswered: the holder may be starting, or giving the lock up as it ends.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            return ended(LaunchOutcome::Unanswered);
        }
        if (steps.request_show(std::min(left, answer_patience))) {
            return ended(LaunchOutcome::HandedOver);
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(retry_step, deadline - Clock::now()));
    }
}

Launch claim_launch(const InstancePlace &place, std::chrono::milliseconds patience) {
    return claim_launch(ClaimSteps{.try_lock = [&place] { return try_lock_instance(place); },
                                   .request_show =
                                       [&place](std::chrono::milliseconds limit) {
                                           return request_show(place, limit);
                                       }},
                        patience);
}

std::optional<int> settle_launch(const Launch &launch) {
    switch (launch.outcome) {
    case LaunchOutcome::First: return std::nullopt;
    case LaunchOutcome::WithoutRule:
        if (launch.without_rule == InstanceError::NamesTaken) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(names_taken_message.size()),
                         names_taken_message.data());
            std::fflush(stderr);
        }
        return std::nullopt;
    case LaunchOutcome::HandedOver: return 0;
    case LaunchOutcome::Unanswered:
        report_fatal(not_answering_message);
        return not_answering_exit_code;
    }
    return std::nullopt;
}

} // namespace quorvane
