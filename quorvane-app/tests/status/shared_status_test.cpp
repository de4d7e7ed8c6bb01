/*
 * Checks that a PoisonableMutex guard marks the shared value poisoned when an exception thrown
 * while it is held destroys it, but not when the lock is first taken during unwinding of an
 * earlier exception, and that an explicit poison stays set. It also checks read_status on the
 * shared Status. read_status hands back an independent copy, and it falls back to status_default
 * once the mutex is poisoned. A writer and a reader running at once never see tier and reason from
 * different writes.
 */
#include "status/shared_status.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "status/status_json.hpp"

namespace quorvane {
namespace {

TEST(PoisonableMutex, HolderLeftByExceptionPoisonsForLaterHolders) {
    PoisonableMutex<std::vector<int>> shared({1, 2});
    // The temporary guard is released at the end of this statement, so the try block below can
    // lock again.
    EXPECT_FALSE(shared.lock().poisoned());
    try {
        auto guard = shared.lock();
        guard->push_back(3);
        // Unwinding destroys the guard while this exception is in flight, and that is what sets
        // the poison flag.
        throw std::runtime_error("failed while holding");
    } catch (const std::runtime_error &) {
    }
    auto guard = shared.lock();
    EXPECT_TRUE(guard.poisoned());
    EXPECT_EQ(guard->size(), 3U); // the value is kept; the flag tells holders not to trust it
}

TEST(PoisonableMutex, ExceptionAlreadyInFlightAtLockDoesNotPoison) {
    PoisonableMutex<int> shared(0);
    struct LocksDuringUnwind {
        PoisonableMutex<int> &shared;
        // The lock is taken inside a destructor that runs during unwinding, so the exception
        // started before the guard existed and its release must not count as a failure.
        ~LocksDuringUnwind() { *shared.lock() = 7; }
    };
    try {
        LocksDuringUnwind locker{shared};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error &) {
    }
    auto guard = shared.lock();
    EXPECT_FALSE(guard.poisoned());
    EXPECT_EQ(*guard, 7);
}

TEST(PoisonableMutex, ExplicitPoisonStays) {
    PoisonableMutex<int> shared(0);
    // poison() on a temporary guard sets a flag that persists across every later lock, not just
    // the next one.
    shared.lock().poison();
    EXPECT_TRUE(shared.lock().poisoned());
    EXPECT_TRUE(shared.lock().poisoned());
}

TEST(SharedStatus, ReadsCopyOrDefaultWhenPoisoned) {
    const auto shared = make_shared_status();
    // The two records are compared through the serializer, so every field counts, not only the
    // tier.
    EXPECT_EQ(serialize_status(read_status(*shared)), serialize_status(status_default()));

    {
        auto guard = shared->lock();
        guard->tier = "Braced";
        guard->running = {{"worker", 50.0F, 10.0, false, std::nullopt}};
    }
    Status copy = read_status(*shared);
    EXPECT_EQ(copy.tier, "Braced");
    // Changing the copy's nested list leaves the shared record as it was, which shows read_status
    // copies the rows rather than sharing them.
    copy.running[0].name = "changed";
    EXPECT_EQ(read_status(*shared).running[0].name, "worker");

    try {
        auto guard = shared->lock();
        guard->tier = "Strained";
        throw std::runtime_error("publication failed half way");
    } catch (const std::runtime_error &) {
    }
    // The half-written "Strained" tier is never returned; a poisoned record reads as the default.
    EXPECT_EQ(serialize_status(read_status(*shared)), serialize_status(status_default()));
}

// Readers never see a record torn between two writes (run under the sanitizers).
TEST(SharedStatus, ConcurrentWriterAndReader) {
    const auto shared = make_shared_status();
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // Tier and reason are written under one guard, so a copy taken under the lock holds
            // both from the same iteration.
            auto guard = shared->lock();
            const std::string word = i % 2 == 0 ? "Braced" : "Strained";
            guard->tier = word;
            guard->reason = word;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const Status copy = read_status(*shared);
        // "Easy" is the default tier, seen only before the writer's first write; any other copy
        // must have matching tier and reason.
        if (copy.tier != "Easy") {
            ASSERT_EQ(copy.tier, copy.reason);
        }
    }
    writer.join();
}

} // namespace
} // namespace quorvane
