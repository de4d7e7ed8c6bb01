#pragma once
// One running copy of the application per user session: the first launch holds a lock for its
// whole life, and a later launch, finding it held, asks that copy on a channel of its own to show
// its window, then ends. The channel carries nothing but that request.
//
// Linux: a lock file taken with flock and a Unix socket, both in the user's runtime folder
// (XDG_RUNTIME_DIR), which must be the user's own and writable by no one else. Windows: a mutex
// and an auto-reset event in the session's namespace ("Local\").

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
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
};

// Held by the first copy; the lock goes with the object (or the process).
class InstanceLock {
  public:
    struct Handles; // the backend's own
    struct HandlesDeleter {
        void operator()(Handles *handles) const noexcept;
    };
    explicit InstanceLock(std::unique_ptr<Handles, HandlesDeleter> handles)
        : handles_(std::move(handles)) {}

    // Waits until a later launch asks for the window; false once the channel has failed for
    // good or the waits have been ended. Anything else that arrives on the channel is ignored.
    bool wait_for_show_request();

    // Ends the wait under way, from any thread, and every later one: they answer false. The lock
    // itself stays held.
    void end_waits();

  private:
    std::unique_ptr<Handles, HandlesDeleter> handles_;
};

// The lock when no other copy holds it, nothing when one does.
std::expected<std::optional<InstanceLock>, InstanceError>
try_lock_instance(const InstancePlace &place);

// Asks the copy that holds the lock to show its window; false when it could not be reached.
bool request_show(const InstancePlace &place);

// The one request that the channel carries, and whether the bytes read from a peer are it.
inline constexpr std::string_view show_request = "show\n";
bool is_show_request(std::string_view bytes);

// What a launch does under the rule.
struct Launch {
    // Held while this copy runs; null when the rule cannot be kept here (no private runtime
    // folder, the lock could not be made): the program then runs as it would without it.
    std::shared_ptr<InstanceLock> lock;
    // Another copy holds the lock and has been asked to show its window: this launch ends.
    bool another_runs = false;
};

// How long a later launch keeps trying to reach a copy that holds the lock but does not answer
// yet (it may be starting, or ending).
inline constexpr std::chrono::milliseconds handover_patience{5000};

// Takes the lock, or hands over to the copy that holds it. A copy that ends meanwhile leaves the
// lock to this launch.
Launch claim_launch(const InstancePlace &place,
                    std::chrono::milliseconds patience = handover_patience);

} // namespace quorvane
