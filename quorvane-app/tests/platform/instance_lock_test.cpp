#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "instance_place.hpp"
#include "platform/instance_lock.hpp"
#include "show_listener.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::InstancePlaceForTest;
using testing::ShowListener;

// An upper bound on every wait, so a wait that never ends fails the test instead of hanging it.
constexpr auto hearing_limit = 5000ms;

// A failed try is reported as a test failure. A lock held elsewhere comes back as an empty
// optional without failing, so callers read empty as "held".
std::optional<InstanceLock> lock_at(const InstancePlace &place) {
    auto claim = try_lock_instance(place);
    if (!claim) {
        ADD_FAILURE() << "the lock could not be tried: " << static_cast<int>(claim.error());
        return std::nullopt;
    }
    return std::move(*claim);
}

TEST(InstanceLock, OneHolderAtATimeAndTheLockGoesWithIt) {
    const InstancePlaceForTest test;
    auto first = lock_at(test.place());
    ASSERT_TRUE(first) << "the first launch did not get the lock";
    EXPECT_FALSE(lock_at(test.place())) << "a second launch got the lock too";
    // Dropping the holder's lock frees it for the next try.
    first.reset();
    EXPECT_TRUE(lock_at(test.place())) << "the lock stayed taken after its holder went";
}

TEST(InstanceLock, EachShowRequestReachesTheHolder) {
    const InstancePlaceForTest test;
    auto lock = lock_at(test.place());
    ASSERT_TRUE(lock);
    // The listener takes ownership of the lock and serves requests made to the same place.
    const ShowListener listener(std::move(*lock), test.place());
    for (int request = 1; request <= 3; ++request) {
        // Each request has to be answered within the limit, and the listener's count has to reach
        // the request's number.
        EXPECT_TRUE(request_show(test.place(), hearing_limit)) << request;
        EXPECT_EQ(listener.requests_once(request, hearing_limit), request);
    }
}

// Ending the waits (the stop of the threads) and giving the lock up (the first step of a quit)
// both end the wait under way and every later one; only giving up frees the lock, so that a
// later launch takes it at once rather than ask a copy that is going away.
TEST(InstanceLock, EndedWaitsAnswerFalseAndOnlyAGivenUpLockIsFree) {
    // `stays_held` tells whether a later launch still finds the lock taken after `end`.
    struct Case {
        const char *name;
        void (*end)(InstanceLock &);
        bool stays_held;
    };
    const Case cases[] = {
        {"waits ended", [](InstanceLock &lock) { lock.end_waits(); }, true},
        {"lock given up", [](InstanceLock &lock) { lock.give_up(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InstancePlaceForTest test;
        auto lock = lock_at(test.place());
        ASSERT_TRUE(lock);
        std::promise<bool> answered;
        auto answer = answered.get_future();
        // The waiter thread blocks in a wait; `end`, called from this thread, has to wake it with
        // false.
        std::thread waiter([&] { answered.set_value(lock->wait_for_show_request()); });
        c.end(*lock);
        const bool ended = answer.wait_for(hearing_limit) == std::future_status::ready;
        if (!ended) {
            // Left to the end of the process rather than hang the test.
            (void)request_show(test.place());
        }
        // The join needs the waiter to return, which the request sent above forces even if `end`
        // did not.
        waiter.join();
        ASSERT_TRUE(ended) << "the wait under way did not end";
        EXPECT_FALSE(answer.get());
        // Once ended, any later wait has to return false at once.
        EXPECT_FALSE(lock->wait_for_show_request()) << "a later wait did not end at once";
        auto next = lock_at(test.place());
        // The lock is free again only in the give-up case.
        EXPECT_EQ(!next, c.stays_held);
        if (!c.stays_held) {
            // A 100 ms limit is enough, since a copy that gave up answers no request.
            EXPECT_FALSE(request_show(test.place(), 100ms)) << "a copy that gave up answered";
            lock->give_up(); // a second time leaves the next holder's lock alone
            // The new holder's lock survives the old copy's second give_up.
            EXPECT_FALSE(lock_at(test.place()));
        }
    }
}

TEST(InstanceLock, WithoutAHolderARequestReachesNoOne) {
    const InstancePlaceForTest test;
    // With no lock holder, nothing answers the request.
    EXPECT_FALSE(request_show(test.place()));
}

// The show is on its way before the launch learns that it will come: while the hand-on holds,
// the launch stays unanswered (an answer sent already would reach it well within the hold), and
// once the hand-on is done the launch is answered.
TEST(InstanceLock, TheRequestIsHandedOnBeforeTheLaunchIsAnswered) {
    // If the answer had been sent before the hand-on, it would reach the launch within this 500
    // ms.
    constexpr auto hold = 500ms;
    const InstancePlaceForTest test;
    auto lock = lock_at(test.place());
    ASSERT_TRUE(lock);
    auto launch =
        std::async(std::launch::async, [&] { return request_show(test.place(), hearing_limit); });
    bool unanswered_while_held = false;
    // The callback passed here is the hand-on. It runs while the launch is still waiting, and
    // times out the wait only if no answer has been sent yet.
    const bool heard = lock->wait_for_show_request(
        [&] { unanswered_while_held = launch.wait_for(hold) == std::future_status::timeout; });
    EXPECT_TRUE(heard);
    EXPECT_TRUE(unanswered_while_held) << "the launch was answered before the show was on its way";
    // After the hand-on finishes, the launch is answered.
    ASSERT_EQ(launch.wait_for(hearing_limit), std::future_status::ready);
    EXPECT_TRUE(launch.get()) << "the launch was never answered";
}

// The rule's order, whatever the backend, against stand-ins for its channel.
TEST(ServeShowRequest, ARequestIsCheckedForTheEndThenHandedOnThenAnswered) {
    // `steps` lists the calls expected in order; `answered` is `serve_show_request`'s expected
    // result.
    struct Case {
        const char *name;
        bool request; // a whole request came
        bool ended;   // the waits were ended meanwhile
        std::vector<std::string> steps;
        bool answered;
    };
    // A request first has to be complete, then checked for the end of waits. Only a request that
    // arrives before the end is handed on and answered.
    const Case cases[] = {
        {"a request before the end", true, false, {"request", "ended?", "hand on", "answer"}, true},
        {"a request complete only after the end", true, true, {"request", "ended?"}, false},
        {"no request: the channel failed or the waits ended", false, false, {"request"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps;
        const bool answered =
            serve_show_request(ServeSteps{.next_request =
                                              [&] {
                                                  steps.emplace_back("request");
                                                  return c.request;
                                              },
                                          .waits_ended =
                                              [&] {
                                                  steps.emplace_back("ended?");
                                                  return c.ended;
                                              },
                                          .answer = [&] { steps.emplace_back("answer"); }},
                               [&] { steps.emplace_back("hand on"); });
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(answered, c.answered);
    }
}

TEST(ClaimLaunch, TheFirstLaunchKeepsTheLockALaterOneHandsOverAndEnds) {
    const InstancePlaceForTest test;
    // The first claim keeps its lock and comes back as First.
    Launch first = claim_launch(test.place());
    ASSERT_EQ(first.outcome, LaunchOutcome::First);
    ASSERT_TRUE(first.lock);
    // The listener then answers the later launch's request.
    const ShowListener listener(std::move(*first.lock), test.place());

    const Launch later = claim_launch(test.place());
    EXPECT_EQ(later.outcome, LaunchOutcome::HandedOver);
    EXPECT_FALSE(later.lock);
    EXPECT_EQ(listener.requests_once(1, hearing_limit), 1) << "the first copy was not asked";
    // A launch that handed over exits with code 0. A default Launch gives no exit code, meaning it
    // goes on to run.
    EXPECT_EQ(settle_launch(later), std::optional<int>(0));
    EXPECT_EQ(settle_launch(Launch{}), std::nullopt) << "a copy without the rule did not run";
}

// A copy that quits while a launch tries to reach it: no answer comes, and once the lock is
// free the launch takes it and runs as the first copy.
TEST(ClaimLaunch, ALaunchDuringTheHoldersQuitStartsAsTheFirstCopy) {
    const InstancePlaceForTest test;
    auto lock = lock_at(test.place());
    ASSERT_TRUE(lock);
    // Ending the waits first means the holder answers nothing while quitting, as a quitting copy
    // would.
    lock->end_waits(); // the quit has begun: no request is answered any more
    std::thread quitting([&] {
        std::this_thread::sleep_for(300ms);
        lock->give_up();
    });
    // The claim keeps trying within the limit and takes the lock after give_up frees it at about
    // 300 ms.
    const Launch later = claim_launch(test.place(), hearing_limit);
    quitting.join();
    EXPECT_EQ(later.outcome, LaunchOutcome::First);
    EXPECT_TRUE(later.lock);
}

// The claim's course against stand-ins for the lock and the channel.
TEST(ClaimLaunch, EachHolderStateGivesItsOutcome) {
    const InstancePlaceForTest test;
    using Claim = std::expected<std::optional<InstanceLock>, InstanceError>;
    enum class Step { Free, Held, NotPrivate, NamesTaken, LockNameTaken, UserUnknown, Unavailable };
    struct Case {
        const char *name;
        std::vector<Step> locks; // one per try; the last one repeats
        int answer_on_request;   // the request that is answered (from 1), 0 for none
        LaunchOutcome outcome;
        std::optional<InstanceError> without_rule;
        std::optional<int> exit_code;
    };
    const Case cases[] = {
        {"free", {Step::Free}, 0, LaunchOutcome::First, std::nullopt, std::nullopt},
        {"held by a copy that answers",
         {Step::Held},
         1,
         LaunchOutcome::HandedOver,
         std::nullopt,
         0},
        {"held by a copy that answers late",
         {Step::Held},
         3,
         LaunchOutcome::HandedOver,
         std::nullopt,
         0},
        {"held by a copy that never answers",
         {Step::Held},
         0,
         LaunchOutcome::Unanswered,
         std::nullopt,
         not_answering_exit_code},
        {"held, then left by a copy that quits",
         {Step::Held, Step::Held, Step::Free},
         0,
         LaunchOutcome::First,
         std::nullopt,
         std::nullopt},
        {"no private folder",
         {Step::NotPrivate},
         0,
         LaunchOutcome::WithoutRule,
         InstanceError::FolderNotPrivate,
         std::nullopt},
        {"names taken",
         {Step::NamesTaken},
         0,
         LaunchOutcome::WithoutRule,
         InstanceError::NamesTaken,
         std::nullopt},
        {"the lock's name taken by an object of another kind",
         {Step::LockNameTaken},
         0,
         LaunchOutcome::WithoutRule,
         InstanceError::LockNameTaken,
         std::nullopt},
        {"no user to name the lock for",
         {Step::UserUnknown},
         0,
         LaunchOutcome::WithoutRule,
         InstanceError::UserUnknown,
         std::nullopt},
        {"a lock that cannot be made",
         {Step::Unavailable},
         0,
         LaunchOutcome::WithoutRule,
         InstanceError::Unavailable,
         std::nullopt},
    };
    // The shortest time the claim can spend waiting for an answer before it settles for
    // Unanswered.
    constexpr auto patience = 600ms;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t tries = 0;
        int requests = 0;
        std::vector<std::chrono::milliseconds> limits;
        const ClaimSteps steps{
            .try_lock = [&]() -> Claim {
                // Tries past the end of `locks` reuse its last entry, so {Held, Held, Free}
                // becomes free from the third try on.
                switch (c.locks[std::min(tries++, c.locks.size() - 1)]) {
                case Step::Free: return try_lock_instance(test.place());
                case Step::Held: return std::optional<InstanceLock>();
                case Step::NotPrivate: return std::unexpected(InstanceError::FolderNotPrivate);
                case Step::NamesTaken: return std::unexpected(InstanceError::NamesTaken);
                case Step::LockNameTaken: return std::unexpected(InstanceError::LockNameTaken);
                case Step::UserUnknown: return std::unexpected(InstanceError::UserUnknown);
                case Step::Unavailable: return std::unexpected(InstanceError::Unavailable);
                }
                // Reached only for an enum value that the switch does not list.
                return std::unexpected(InstanceError::Unavailable);
            },
            .request_show =
                [&](std::chrono::milliseconds limit) {
                    limits.push_back(limit);
                    // Answers only the request numbered `answer_on_request`. Since `++requests` is
                    // at least 1, 0 never answers.
                    return ++requests == c.answer_on_request;
                },
        };
        const auto started = std::chrono::steady_clock::now();
        const Launch launch = claim_launch(steps, patience);
        EXPECT_EQ(launch.outcome, c.outcome);
        // Only a First outcome carries a lock.
        EXPECT_EQ(static_cast<bool>(launch.lock), c.outcome == LaunchOutcome::First);
        EXPECT_EQ(launch.without_rule, c.without_rule);
        EXPECT_EQ(settle_launch(launch), c.exit_code);
        // Each request's wait has to be positive and within the patience.
        for (const auto limit : limits) {
            EXPECT_GT(limit, 0ms);
            EXPECT_LE(limit, patience) << "a request may wait past the patience";
        }
        // An unanswered claim has to spend its whole patience asking, more than once.
        if (c.outcome == LaunchOutcome::Unanswered) {
            EXPECT_GE(std::chrono::steady_clock::now() - started, patience)
                << "it gave up before its patience";
            EXPECT_GT(requests, 1) << "it did not keep asking";
        }
    }
}

// Whenever the rule cannot be had the launch runs, and says why in one line of its own; a launch
// that keeps the rule says nothing.
TEST(SettleLaunch, ALaunchWithoutTheRuleRunsAndSaysWhyInOneLine) {
    const InstanceError errors[] = {InstanceError::FolderNotPrivate, InstanceError::Unavailable,
                                    InstanceError::NamesTaken, InstanceError::LockNameTaken,
                                    InstanceError::UserUnknown};
    // Captures what settle_launch writes to stderr, and also checks that every launch here runs
    // (no exit code).
    const auto told = [](const Launch &launch) {
        ::testing::internal::CaptureStderr();
        const auto code = settle_launch(launch);
        const std::string text = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, std::nullopt) << "the launch did not run";
        return text;
    };
    std::set<std::string> lines;
    for (const InstanceError error : errors) {
        SCOPED_TRACE(static_cast<int>(error));
        const std::string text = told(
            Launch{.outcome = LaunchOutcome::WithoutRule, .lock = nullptr, .without_rule = error});
        EXPECT_TRUE(text.starts_with("Quorvane runs without its one-copy rule: ")) << text;
        EXPECT_TRUE(text.ends_with('\n')) << text;
        // Exactly one line: one trailing newline and no other.
        EXPECT_EQ(std::ranges::count(text, '\n'), 1) << text;
        lines.insert(text);
    }
    // The set grows by one per error only if every reason is worded differently.
    EXPECT_EQ(lines.size(), std::size(errors)) << "two reasons read alike";
    const InstancePlaceForTest test;
    auto lock = lock_at(test.place());
    ASSERT_TRUE(lock);
    // A launch that holds the rule runs and writes nothing.
    EXPECT_EQ(told(Launch{.outcome = LaunchOutcome::First,
                          .lock = std::make_shared<InstanceLock>(std::move(*lock)),
                          .without_rule = std::nullopt}),
              "");
}

TEST(ShowRequest, OnlyTheExactRequestCounts) {
    // Only "show" with or without a single trailing "\n" counts. Case, spaces, "\r", a second
    // newline, extra or missing letters, or an embedded NUL all reject it.
    const std::pair<std::string_view, bool> cases[] = {
        {"show\n", true},
        {"show", true},
        {"", false},
        {"\n", false},
        {"Show\n", false},
        {"show\r\n", false},
        {"show\n\n", false},
        {"shows\n", false},
        {" show\n", false},
        {"sho", false},
        {std::string_view("show\0", 5), false},
    };
    for (const auto &[bytes, request] : cases) {
        // The bytes are quoted in the failure message so empty strings and whitespace are visible.
        EXPECT_EQ(is_show_request(bytes), request) << '"' << bytes << '"';
    }
}

} // namespace
} // namespace quorvane
