#pragma once
// One running copy of the application per user session: the first launch holds a lock while it
// runs, and a later launch, finding it held, asks that copy on a channel of its own to show its
// window and ends once the copy has answered that it will. The channel carries nothing but that
// request and its answer. A copy that quits gives the lock up first, so a launch made during its
// quit starts as the first copy.
//
// Linux: a lock file taken with flock and a Unix socket, both in the user's runtime folder
// (XDG_RUNTIME_DIR), which must be the user's own and writable by no one else. Windows: a mutex,
// two auto-reset events (the request and its answer) and a small mapping with the holder's process
// id, in the session's namespace ("Local\"), their names ending in the user's SID.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane {

// Where the lock and its channel live.
struct InstancePlace {
    std::string name;
    // Linux only: the runtime folder that holds the lock file and the socket.
    std::filesystem::path folder;
};

// This program's place in the running session (on Linux the folder that XDG_RUNTIME_DIR names,
// empty when it is unset).
InstancePlace session_instance_place();

enum class InstanceError : std::uint8_t {
    // Linux: the runtime folder is missing, not a folder, not the user's or writable by others.
    FolderNotPrivate,
    // The lock or its channel could not be made.
    Unavailable,
    // Windows: the channel's names were taken by another program before this copy held the lock.
    NamesTaken,
    // Windows: the lock's name is taken by an object of another kind (an event, a semaphore).
    LockNameTaken,
    // Windows: this user's identity (the SID that the names end in) could not be read.
    UserUnknown,
};

// Held by the first copy; the lock goes with the object (or the process).
class InstanceLock {
  public:
    struct Handles; // the backend's own
    struct HandlesDeleter {
        void operator()(Handles *handles) const noexcept;
    };
    explicit InstanceLock(std::unique_ptr<Handles, HandlesDeleter> handles)
        : handles_(std::move(handles)), serving_(std::make_unique<Serving>()) {}

    // Waits until a later launch asks for the window, runs hand_on and only then answers the
    // launch that the window will show; false once the channel has failed for good, the waits
    // have been ended or the lock given up. Anything else that arrives on the channel is ignored.
    bool wait_for_show_request(const std::function<void()> &hand_on = nullptr);

    // Ends the wait under way, from any thread, and every later one: they answer false. The lock
    // itself stays held.
    void end_waits();

    // Ends the waits and gives the lock and its channel up, once a request being answered has
    // been handed on: from then on a later launch takes the lock. The first step of every end.
    void give_up();

  private:
    // The backend's half of a request's course (see ServeSteps), run while serving_ is held.
    bool next_request();
    bool waits_ended() const;
    void answer_request();
    // Closes the lock and its channel; the waits stay ended.
    void release();

    struct Serving {
        std::mutex mutex; // held by a wait and by give_up
        bool given_up = false;
    };
    std::unique_ptr<Handles, HandlesDeleter> handles_;
    std::unique_ptr<Serving> serving_;
};

// What a backend's channel does with one request, given apart so that the rule's order can be
// tried against stand-ins.
struct ServeSteps {
    // Waits for a whole request and keeps it for its answer; false once the channel has failed
    // for good or the waits have been ended.
    std::function<bool()> next_request;
    // Whether the waits have been ended, the first step of a quit.
    std::function<bool()> waits_ended;
    // Answers the request kept: the launch that sent it ends.
    std::function<void()> answer;
};

// The one-copy rule for a request, whatever the backend: it is checked again for the end, handed
// on, and only then answered. One that is complete only after the end is neither handed on nor
// answered, so that its launch, unanswered, takes the lock once it is free. True when answered.
bool serve_show_request(const ServeSteps &steps, const std::function<void()> &hand_on);

// The lock when no other copy holds it, nothing when one does.
std::expected<std::optional<InstanceLock>, InstanceError>
try_lock_instance(const InstancePlace &place);

// Linux: how long a peer of the channel has for its whole request, from its connection to its
// last byte: one that is idle or slow is closed then, and never holds up another.
inline constexpr std::chrono::milliseconds peer_request_bound{200};

// How long a launch waits for one answer of the copy that holds the lock.
inline constexpr std::chrono::milliseconds answer_patience{1000};

// Asks the copy that holds the lock to show its window; true once it has answered that it will,
// within the limit; false when it could not be reached or did not answer.
bool request_show(const InstancePlace &place, std::chrono::milliseconds limit = answer_patience);

// The one request that the channel carries, and whether the bytes read from a peer are it.
inline constexpr std::string_view show_request = "show\n";
bool is_show_request(std::string_view bytes);
// The holder's answer to it.
inline constexpr std::string_view show_answer = "showing\n";

// What a launch does under the rule.
enum class LaunchOutcome : std::uint8_t {
    // This copy holds the lock.
    First,
    // The rule cannot be kept here (no private runtime folder, the lock or its names could not
    // be had): the program runs as it would without it.
    WithoutRule,
    // The copy that holds the lock answered that it shows its window: this launch ends.
    HandedOver,
    // A copy holds the lock but did not answer within the patience: this launch ends, saying so.
    Unanswered,
};

struct Launch {
    LaunchOutcome outcome = LaunchOutcome::WithoutRule;
    // Held while this copy runs (First only).
    std::shared_ptr<InstanceLock> lock;
    // Why the rule is not kept (WithoutRule only).
    std::optional<InstanceError> without_rule;
};

// How long a later launch keeps trying to reach a copy that holds the lock but does not answer
// yet (it may be starting, or ending).
inline constexpr std::chrono::milliseconds handover_patience{5000};

// The steps of a claim, given apart so that a claim can be tried against stand-ins.
struct ClaimSteps {
    std::function<std::expected<std::optional<InstanceLock>, InstanceError>()> try_lock;
    // Asks the holder for the window, waiting up to the limit for its answer.
    std::function<bool(std::chrono::milliseconds limit)> request_show;
};

// Takes the lock, or hands over to the copy that holds it. A copy that ends meanwhile leaves the
// lock to this launch.
Launch claim_launch(const ClaimSteps &steps, std::chrono::milliseconds patience);
Launch claim_launch(const InstancePlace &place,
                    std::chrono::milliseconds patience = handover_patience);

// Tells the user what a launch that ends unanswered, or runs without the rule, has to say (the
// first where the user sees it, the second, one line, on the error stream); the exit code of a
// launch that ends, nothing for one that runs.
inline constexpr std::string_view not_answering_message =
    "Quorvane is already running but does not answer";
inline constexpr int not_answering_exit_code = 1;
std::optional<int> settle_launch(const Launch &launch);

// The line of a launch that runs without the rule, for why: "Quorvane runs without its one-copy
// rule: " and the reason.
std::string without_rule_message(InstanceError error);

} // namespace quorvane
