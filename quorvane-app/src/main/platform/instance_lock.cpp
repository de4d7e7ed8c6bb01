/*
 * Holds the half of the one-copy rule that does not depend on the backend: the order in which a
 * show request is served, how a later launch keeps trying, and what a launch tells the user.
 * wait_for_show_request runs serve_show_request while holding the serving mutex, and give_up takes
 * that same mutex. So a request that is being handed on finishes before the lock is released, and
 * every later wait returns false. claim_launch repeats try_lock and request_show until the lock is
 * won, the holder answers, or the patience runs out. settle_launch then turns the resulting Launch
 * into an exit code, or into nothing for a copy that runs.
 */
#include "platform/instance_lock.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "fatal.hpp"

namespace quorvane {

// Accepts the request with or without its trailing newline, so both "show\n" and "show" count.
bool is_show_request(std::string_view bytes) {
    return bytes == show_request || bytes == show_request.substr(0, show_request.size() - 1);
}

bool serve_show_request(const ServeSteps &steps, const std::function<void()> &hand_on) {
    // waits_ended is checked after a request has arrived. A request that completes after end_waits
    // is then neither handed on nor answered, so its launch stays unanswered, retries, and takes
    // the lock once it is released.
    if (!steps.next_request() || steps.waits_ended()) {
        return false;
    }
    if (hand_on) {
        hand_on();
    }
    steps.answer();
    return true;
}

bool InstanceLock::wait_for_show_request(const std::function<void()> &hand_on) {
    // given_up is read under the mutex that give_up sets it under, so a wait that starts after
    // give_up returns false at once.
    const std::lock_guard serving(serving_->mutex);
    return !serving_->given_up &&
           serve_show_request(ServeSteps{.next_request = [this] { return next_request(); },
                                         .waits_ended = [this] { return waits_ended(); },
                                         .answer = [this] { answer_request(); }},
                              hand_on);
}

void InstanceLock::give_up() {
    // The waits are ended before the mutex is taken, so a wait blocked in next_request wakes and
    // lets the mutex go; taking the mutex first would block behind that wait.
    end_waits();
    const std::lock_guard serving(serving_->mutex);
    // Makes a second give_up release nothing.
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
        // The time left is rounded up, so 0.3 ms left counts as 1 ms and one more request is made;
        // only zero or less ends the claim.
        if (left <= std::chrono::milliseconds::zero()) {
            return ended(LaunchOutcome::Unanswered);
        }
        // Each request waits at most the smaller of answer_patience and the time left, so with 300
        // ms left the limit is 300 ms.
        if (steps.request_show(std::min(left, answer_patience))) {
            return ended(LaunchOutcome::HandedOver);
        }
        // The pause is cut to the time left, so the loop never sleeps past the deadline.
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

std::string without_rule_message(InstanceError error) {
    const auto reason = [error]() -> std::string_view {
        switch (error) {
        case InstanceError::FolderNotPrivate:
            return "the runtime folder (XDG_RUNTIME_DIR) is missing or not the user's own";
        case InstanceError::Unavailable: return "its lock or its channel could not be made";
        case InstanceError::NamesTaken: return "another program took the names of its channel";
        case InstanceError::LockNameTaken: return "another program took the name of its lock";
        case InstanceError::UserUnknown: return "the user's identity could not be read";
        }
        // Reached only for a value outside the enum's cases.
        return "its lock or its channel could not be made";
    };
    return "Quorvane runs without its one-copy rule: " + std::string(reason());
}

std::optional<int> settle_launch(const Launch &launch) {
    switch (launch.outcome) {
    case LaunchOutcome::First: return std::nullopt;
    case LaunchOutcome::WithoutRule: {
        // Every launch runs a copy of its own now: the user should know why a second window comes.
        const std::string line =
            without_rule_message(launch.without_rule.value_or(InstanceError::Unavailable));
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        return std::nullopt;
    }
    case LaunchOutcome::HandedOver: return 0;
    case LaunchOutcome::Unanswered:
        report_fatal(not_answering_message);
        return not_answering_exit_code;
    }
    return std::nullopt;
}

} // namespace quorvane
