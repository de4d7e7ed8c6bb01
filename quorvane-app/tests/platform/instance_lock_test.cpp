#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "instance_place.hpp"
#include "platform/instance_lock.hpp"
#include "show_listener.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::InstancePlaceForTest;
using testing::ShowListener;

constexpr auto hearing_limit = 5000ms;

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
    first.reset();
    EXPECT_TRUE(lock_at(test.place())) << "the lock stayed taken after its holder went";
}

TEST(InstanceLock, EachShowRequestReachesTheHolder) {
    const InstancePlaceForTest test;
    auto lock = lock_at(test.place());
    ASSERT_TRUE(lock);
    const ShowListener listener(std::move(*lock), test.place());
    for (int request = 1; request <= 3; ++request) {
        EXPECT_TRUE(request_show(test.place())) << request;
        EXPECT_EQ(listener.requests_once(request, hearing_limit), request);
    }
}

TEST(InstanceLock, EndedWaitsAnswerFalseAndTheLockStaysHeld) {
    const InstancePlaceForTest test;
    auto lock = lock_at(test.place());
    ASSERT_TRUE(lock);
    std::promise<bool> answered;
    auto answer = answered.get_future();
    std::thread waiter([&] { answered.set_value(lock->wait_for_show_request()); });
    lock->end_waits();
    const bool ended = answer.wait_for(hearing_limit) == std::future_status::ready;
    if (!ended) {
        // Left to the end of the process rather than hang the test.
        (void)request_show(test.place());
    }
    waiter.join();
    ASSERT_TRUE(ended) << "the wait under way did not end";
    EXPECT_FALSE(answer.get());
    EXPECT_FALSE(lock->wait_for_show_request()) << "a later wait did not end at once";
    EXPECT_FALSE(lock_at(test.place())) << "ending the waits gave up the lock";
}

TEST(InstanceLock, WithoutAHolderARequestReachesNoOne) {
    const InstancePlaceForTest test;
    EXPECT_FALSE(request_show(test.place()));
}

TEST(ClaimLaunch, TheFirstLaunchKeepsTheLockALaterOneHandsOverAndEnds) {
    const InstancePlaceForTest test;
    Launch first = claim_launch(test.place());
    ASSERT_TRUE(first.lock);
    EXPECT_FALSE(first.another_runs);
    const ShowListener listener(std::move(*first.lock), test.place());

    const Launch later = claim_launch(test.place());
    EXPECT_TRUE(later.another_runs);
    EXPECT_FALSE(later.lock);
    EXPECT_EQ(listener.requests_once(1, hearing_limit), 1) << "the first copy was not asked";
}

TEST(ShowRequest, OnlyTheExactRequestCounts) {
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
        EXPECT_EQ(is_show_request(bytes), request) << '"' << bytes << '"';
    }
}

} // namespace
} // namespace quorvane
