#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "handles/handle_traits_linux.hpp"
#include "instance_place.hpp"
#include "platform/instance_lock.hpp"
#include "show_listener.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::InstancePlaceForTest;
using testing::ShowListener;

constexpr auto hearing_limit = 5000ms;

fs::path socket_path(const InstancePlace &place) { return place.folder / (place.name + ".socket"); }

UniqueDescriptor connect_to(const fs::path &path) {
    UniqueDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (!fd ||
        connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        return UniqueDescriptor();
    }
    return fd;
}

// Sends bytes as a peer would, optionally keeping its side open, and waits until the holder has
// done with the connection (closed it).
void send_and_wait_until_dropped(const fs::path &path, std::string_view bytes, bool keep_open) {
    const UniqueDescriptor fd = connect_to(path);
    ASSERT_TRUE(fd) << "no connection to " << path;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break; // the holder stopped reading: too much
        }
        sent += static_cast<std::size_t>(n);
    }
    if (!keep_open) {
        shutdown(fd.get(), SHUT_WR);
    }
    const timeval limit{.tv_sec = 5, .tv_usec = 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte = 0;
    EXPECT_LE(recv(fd.get(), &byte, 1, 0), 0) << "the holder answered";
}

TEST(InstanceLockLinux, AFolderThatIsNotTheUsersOwnPrivateOneIsRefused) {
    const InstancePlaceForTest test;
    const fs::path base = test.place().folder;
    struct Case {
        const char *name;
        std::function<fs::path()> make;
    };
    const Case cases[] = {
        {"no folder given", [] { return fs::path(); }},
        {"a relative folder", [] { return fs::path("run"); }},
        {"a missing folder", [&] { return base / "missing"; }},
        {"a file",
         [&] {
             const fs::path file = base / "file";
             close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
             return file;
         }},
        {"a folder everyone may write to",
         [&] {
             fs::create_directory(base / "open");
             fs::permissions(base / "open", fs::perms::all);
             return base / "open";
         }},
        {"a folder the group may write to",
         [&] {
             fs::create_directory(base / "group");
             fs::permissions(base / "group", fs::perms::owner_all | fs::perms::group_all);
             return base / "group";
         }},
        {"a link to a private folder",
         [&] {
             fs::create_directory(base / "private");
             fs::permissions(base / "private", fs::perms::owner_all);
             fs::create_directory_symlink(base / "private", base / "link");
             return base / "link";
         }},
        // A trailing slash makes the system follow the link whatever O_NOFOLLOW says.
        {"a link to a private folder, with slashes after it",
         [&] {
             fs::create_directory(base / "private2");
             fs::permissions(base / "private2", fs::perms::owner_all);
             fs::create_directory_symlink(base / "private2", base / "link2");
             return fs::path((base / "link2").string() + "//");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InstancePlace place{.name = test.place().name, .folder = c.make()};
        const auto claim = try_lock_instance(place);
        ASSERT_FALSE(claim);
        EXPECT_EQ(claim.error(), InstanceError::FolderNotPrivate);
        EXPECT_FALSE(request_show(place));
        // Nothing is left in a folder that others could reach.
        if (!place.folder.empty() && fs::is_directory(place.folder)) {
            EXPECT_TRUE(fs::is_empty(place.folder));
        }
    }
}

TEST(InstanceLockLinux, AFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    const InstancePlaceForTest test;
    ASSERT_EQ(chown(test.place().folder.c_str(), 65534, 65534), 0);
    const auto claim = try_lock_instance(test.place());
    ASSERT_FALSE(claim);
    EXPECT_EQ(claim.error(), InstanceError::FolderNotPrivate);
}

TEST(ClaimLaunchLinux, WithoutAPrivateFolderTheLaunchRunsWithoutTheRule) {
    const Launch launch = claim_launch(InstancePlace{.name = "quorvane-app", .folder = {}});
    EXPECT_FALSE(launch.lock);
    EXPECT_EQ(launch.outcome, LaunchOutcome::WithoutRule);
    EXPECT_EQ(settle_launch(launch), std::nullopt);
}

// Whatever a peer sends, the holder drops it and keeps listening for the real request.
TEST(InstanceLockLinux, AnythingButTheRequestIsIgnoredAndTheHolderKeepsListening) {
    const InstancePlaceForTest test;
    auto lock = try_lock_instance(test.place());
    ASSERT_TRUE(lock && *lock);
    const ShowListener listener(std::move(**lock), test.place());
    struct Case {
        const char *name;
        std::string bytes;
        bool keep_open;
    };
    const Case cases[] = {
        {"nothing", "", false},
        {"another word", "quit\n", false},
        {"the request twice", "show\nshow\n", false},
        {"the request in capitals", "SHOW\n", false},
        {"a long line", std::string(64 * 1024, 'x'), false},
        {"binary bytes", std::string("\0\xff\x80show\n", 8), false},
        {"half a request, then silence", "sh", true},
        {"nothing, then silence", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        send_and_wait_until_dropped(socket_path(test.place()), c.bytes, c.keep_open);
        EXPECT_EQ(listener.requests_once(1, 0ms), 0) << "taken for a request";
        EXPECT_FALSE(listener.ended()) << "the holder stopped listening";
    }
    EXPECT_TRUE(request_show(test.place()));
    EXPECT_EQ(listener.requests_once(1, hearing_limit), 1);
}

TEST(InstanceLockLinux, APeerOfAnotherUserIsNotHeard) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can connect as another user";
    }
    const InstancePlaceForTest test;
    auto lock = try_lock_instance(test.place());
    ASSERT_TRUE(lock && *lock);
    const ShowListener listener(std::move(**lock), test.place());
    // Opened for the test only: the folder stays unwritable by others, the socket is not.
    fs::permissions(test.place().folder, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(socket_path(test.place()), fs::perms::all);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        const UniqueDescriptor fd = connect_to(socket_path(test.place()));
        if (!fd) {
            _exit(3);
        }
        // The holder may drop the connection before the request is sent.
        (void)send(fd.get(), show_request.data(), show_request.size(), MSG_NOSIGNAL);
        shutdown(fd.get(), SHUT_WR);
        char byte = 0;
        (void)recv(fd.get(), &byte, 1, 0);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's peer could not connect";
    EXPECT_EQ(listener.requests_once(1, 500ms), 0) << "another user's request was heard";
    EXPECT_TRUE(request_show(test.place()));
    EXPECT_EQ(listener.requests_once(1, hearing_limit), 1);
}

TEST(InstanceLockLinux, ASocketLeftByACopyThatDiedIsReplaced) {
    const InstancePlaceForTest test;
    {
        // Bound and closed without removing its file, as a killed copy leaves it.
        UniqueDescriptor dead(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path(test.place()).c_str(),
                     sizeof address.sun_path - 1);
        ASSERT_EQ(bind(dead.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address),
                  0);
    }
    ASSERT_TRUE(fs::exists(socket_path(test.place())));
    auto lock = try_lock_instance(test.place());
    ASSERT_TRUE(lock && *lock);
    const ShowListener listener(std::move(**lock), test.place());
    EXPECT_TRUE(request_show(test.place()));
    EXPECT_EQ(listener.requests_once(1, hearing_limit), 1);
}

// The descriptors that a started program would get.
std::set<int> inheritable_descriptors() {
    std::set<int> found;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            found.insert(fd);
        }
    }
    return found;
}

// The program starts other programs (its web processes, the helper's set-up, the link opener):
// none of them may hold the lock or the socket on after the program ends.
TEST(InstanceLockLinux, TheLockAndTheSocketAreNotHandedToStartedPrograms) {
    const InstancePlaceForTest test;
    const std::set<int> before = inheritable_descriptors();
    auto lock = try_lock_instance(test.place());
    ASSERT_TRUE(lock && *lock);
    EXPECT_EQ(inheritable_descriptors(), before);
}

// A holder in a child process, stopped as a frozen copy is; killed when the object goes.
class StoppedHolder {
  public:
    explicit StoppedHolder(const InstancePlace &place) {
        int ready[2] = {-1, -1};
        if (pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            auto lock = try_lock_instance(place);
            const char held = lock && *lock ? 1 : 0;
            (void)write(ready[1], &held, 1);
            raise(SIGSTOP);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char held = 0;
        int status = 0;
        stopped_ = child_ > 0 && read(ready[0], &held, 1) == 1 && held == 1 &&
                   waitpid(child_, &status, WUNTRACED) == child_ && WIFSTOPPED(status);
        close(ready[0]);
    }
    ~StoppedHolder() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }
    StoppedHolder(const StoppedHolder &) = delete;
    StoppedHolder &operator=(const StoppedHolder &) = delete;
    bool stopped() const { return stopped_; }

  private:
    pid_t child_ = -1;
    bool stopped_ = false;
};

// A holder that cannot answer ends later launches, each within its patience, as unanswered:
// none of them hangs, however many come (a stopped holder's backlog fills up).
TEST(ClaimLaunchLinux, AHolderThatDoesNotAnswerEndsEachLaterLaunchWithinItsPatience) {
    struct Case {
        const char *name;
        std::function<std::shared_ptr<void>(const InstancePlace &)> make_holder;
    };
    const Case cases[] = {
        {"a holder whose socket was removed",
         [](const InstancePlace &place) -> std::shared_ptr<void> {
             auto lock = try_lock_instance(place);
             if (!lock || !*lock) {
                 return nullptr;
             }
             fs::remove(socket_path(place));
             return std::make_shared<InstanceLock>(std::move(**lock));
         }},
        {"a stopped holder",
         [](const InstancePlace &place) -> std::shared_ptr<void> {
             auto holder = std::make_shared<StoppedHolder>(place);
             return holder->stopped() ? holder : nullptr;
         }},
    };
    constexpr int launches = 12;
    constexpr auto patience = 300ms;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InstancePlaceForTest test;
        auto holder = c.make_holder(test.place());
        ASSERT_TRUE(holder) << "no holder";
        auto claims = std::async(std::launch::async, [&] {
            std::vector<LaunchOutcome> outcomes;
            for (int launch = 0; launch < launches; ++launch) {
                outcomes.push_back(claim_launch(test.place(), patience).outcome);
            }
            return outcomes;
        });
        const bool ended = claims.wait_for(launches * patience * 10) == std::future_status::ready;
        if (!ended) {
            // The holder goes, which ends the hung launch, rather than hang the test.
            ADD_FAILURE() << "a launch hangs";
            holder.reset();
        }
        const auto outcomes = claims.get();
        if (ended) {
            EXPECT_EQ(outcomes, std::vector<LaunchOutcome>(launches, LaunchOutcome::Unanswered));
        }
    }
}

// Peers of the same user that connect and say nothing, or dribble bytes, neither delay a
// request nor take the holder's ear from it.
TEST(InstanceLockLinux, IdleOrSlowPeersDoNotHoldUpARequest) {
    struct Case {
        const char *name;
        int idle;
        int dribbling;
    };
    const Case cases[] = {
        {"twenty idle connections", 20, 0},
        {"two peers sending a byte now and then", 0, 2},
        {"both", 10, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InstancePlaceForTest test;
        auto lock = try_lock_instance(test.place());
        ASSERT_TRUE(lock && *lock);
        const ShowListener listener(std::move(**lock), test.place());
        std::vector<UniqueDescriptor> idle;
        for (int peer = 0; peer < c.idle; ++peer) {
            idle.push_back(connect_to(socket_path(test.place())));
            ASSERT_TRUE(idle.back());
        }
        std::atomic<bool> done = false;
        std::vector<std::thread> dribblers;
        for (int peer = 0; peer < c.dribbling; ++peer) {
            // Connected before the request, so that the request comes after it.
            auto fd = std::make_shared<UniqueDescriptor>(connect_to(socket_path(test.place())));
            if (!*fd) {
                ADD_FAILURE() << "no connection";
                break;
            }
            dribblers.emplace_back([&done, fd] {
                // A byte at a time, each just inside a receive limit of a second; it stops once
                // the holder has dropped it or the test is over.
                for (int byte = 0; byte < 10 && !done; ++byte) {
                    if (send(fd->get(), "s", 1, MSG_NOSIGNAL) != 1) {
                        break;
                    }
                    std::this_thread::sleep_for(900ms);
                }
            });
        }
        // Well past the holder's bound for one request (200 ms), well short of what one slow
        // sender could hold a holder that waits for each of its bytes (six bytes, 5.4 s).
        constexpr auto within = 2000ms;
        const bool answered = request_show(test.place(), within);
        const int heard = listener.requests_once(1, within);
        done = true;
        for (std::thread &dribbler : dribblers) {
            dribbler.join();
        }
        EXPECT_TRUE(answered) << "the launch was not answered";
        EXPECT_EQ(heard, 1) << "the request was not heard";
    }
}

// The processor time that a thread has used so far.
std::chrono::nanoseconds processor_time_of(std::thread &thread) {
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &used) != 0) {
        ADD_FAILURE() << "no processor clock for the thread";
        return {};
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// A peer that connects and says nothing is closed once its bound has run out, and until then the
// holder waits rather than poll in a loop.
TEST(InstanceLockLinux, AnIdlePeerIsClosedAfterItsBoundAndTheHolderStaysIdleMeanwhile) {
    // A loaded machine's margins: the close within a few bounds, the holder's processor time
    // under a tenth of the time that passed (a holder that polls in a loop takes most of it).
    constexpr auto closing_limit = 5 * peer_request_bound;
    constexpr int idle_share = 10;
    const InstancePlaceForTest test;
    auto claim = try_lock_instance(test.place());
    ASSERT_TRUE(claim && *claim);
    InstanceLock &lock = **claim;
    std::thread holder([&lock] {
        while (lock.wait_for_show_request()) {
        }
    });
    // Answered: the holder has started and waits on the channel again.
    const bool heard = request_show(test.place(), hearing_limit);
    const auto used_before = processor_time_of(holder);
    const auto started = std::chrono::steady_clock::now();
    const UniqueDescriptor idle = connect_to(socket_path(test.place()));
    const timeval guard{.tv_sec = 5, .tv_usec = 0};
    char byte = 0;
    const bool closed =
        idle && setsockopt(idle.get(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard) == 0 &&
        recv(idle.get(), &byte, 1, 0) == 0;
    const auto passed = std::chrono::steady_clock::now() - started;
    const auto used = processor_time_of(holder) - used_before;
    lock.end_waits();
    holder.join();
    ASSERT_TRUE(heard) << "the holder did not answer";
    ASSERT_TRUE(idle) << "no connection";
    EXPECT_TRUE(closed) << "the idle peer was not closed";
    EXPECT_LE(passed, closing_limit) << "closed late";
    EXPECT_LT(used, passed / idle_share)
        << "the holder used " << std::chrono::duration<double, std::milli>(used).count()
        << " ms of processor time in " << std::chrono::duration<double, std::milli>(passed).count()
        << " ms";
}

// The quit ends the waits while a request is still coming in: the request, complete only
// afterwards, is neither answered nor handed on, and the launch then finds the lock free.
TEST(InstanceLockLinux, ARequestCompletedAfterTheEndIsNotAnswered) {
    const InstancePlaceForTest test;
    auto lock = try_lock_instance(test.place());
    ASSERT_TRUE(lock && *lock);
    std::promise<bool> answered;
    auto answer = answered.get_future();
    std::thread waiter([&] { answered.set_value((*lock)->wait_for_show_request()); });
    const UniqueDescriptor fd = connect_to(socket_path(test.place()));
    ASSERT_TRUE(fd);
    ASSERT_EQ(send(fd.get(), show_request.data(), show_request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(show_request.size()));
    // Time for the holder to take the connection and read the request's bytes.
    std::this_thread::sleep_for(100ms);
    (*lock)->end_waits();
    shutdown(fd.get(), SHUT_WR);
    const bool ended = answer.wait_for(hearing_limit) == std::future_status::ready;
    if (!ended) {
        (void)request_show(test.place());
    }
    waiter.join();
    ASSERT_TRUE(ended) << "the wait did not end";
    EXPECT_FALSE(answer.get()) << "the request was delivered after the end";
    (*lock)->give_up();
    const timeval limit{.tv_sec = 5, .tv_usec = 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte = 0;
    EXPECT_LE(recv(fd.get(), &byte, 1, 0), 0) << "the holder answered";
}

TEST(ClaimLaunchLinux, ALockLeftWhileTryingIsTakenByTheLaterLaunch) {
    const InstancePlaceForTest test;
    auto lock = try_lock_instance(test.place());
    ASSERT_TRUE(lock && *lock);
    fs::remove(socket_path(test.place()));
    std::thread ending([&] {
        std::this_thread::sleep_for(300ms);
        lock->reset();
    });
    const Launch later = claim_launch(test.place(), 5000ms);
    ending.join();
    EXPECT_EQ(later.outcome, LaunchOutcome::First);
    EXPECT_TRUE(later.lock);
}

} // namespace
} // namespace quorvane
