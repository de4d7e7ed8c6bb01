#include "platform/instance_lock.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "handles/handle_traits_linux.hpp"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

// Connections being read at once; a further one pushes the oldest out.
constexpr std::size_t most_peers = 16;

// A connection whose request is being read.
struct Peer {
    UniqueDescriptor connection;
    Clock::time_point deadline;
    std::string bytes;
};

} // namespace

struct InstanceLock::Handles {
    UniqueDescriptor folder;
    std::string socket_name;
    UniqueDescriptor lock_file;
    UniqueDescriptor listener;
    std::vector<Peer> peers;
    // The connection of the request being answered.
    UniqueDescriptor answering;
    // A byte in this pipe, never read, ends every wait.
    UniqueDescriptor waits_ended_read;
    UniqueDescriptor waits_ended_write;
};

namespace {

std::string lock_name(const InstancePlace &place) { return place.name + ".lock"; }
std::string socket_name(const InstancePlace &place) { return place.name + ".socket"; }

// The runtime folder, opened, when it is a real folder of this user that no one else may write
// to: only then can nobody else put a lock file or a socket of their own in our names. A trailing
// slash would make the open follow a link that O_NOFOLLOW refuses without it.
UniqueDescriptor open_private_folder(const std::filesystem::path &folder) {
    std::string path = folder.native();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (!std::filesystem::path(path).is_absolute()) {
        return UniqueDescriptor();
    }
    UniqueDescriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat facts {};
    if (!fd || fstat(fd.get(), &facts) != 0 || !S_ISDIR(facts.st_mode) ||
        facts.st_uid != geteuid() || (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return UniqueDescriptor();
    }
    return fd;
}

std::optional<sockaddr_un> socket_address(const InstancePlace &place) {
    const std::string path = (place.folder / socket_name(place)).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

UniqueDescriptor listen_at(int folder, const InstancePlace &place) {
    const auto address = socket_address(place);
    // Not blocking: a peer that is gone again between the poll and the accept leaves nothing to
    // wait for.
    UniqueDescriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!address || !listener) {
        return UniqueDescriptor();
    }
    // Left by a copy that ended without removing it: the lock is ours, so no copy uses it.
    unlinkat(folder, socket_name(place).c_str(), 0);
    constexpr int backlog = 8;
    if (bind(listener.get(), reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0 ||
        listen(listener.get(), backlog) != 0) {
        return UniqueDescriptor();
    }
    return listener;
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Waits until fd is ready for events (or failed) before the deadline.
bool ready_before(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd watched{.fd = fd, .events = events, .revents = 0};
        const int n = poll(&watched, 1, milliseconds_until(deadline));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0;
    }
}

bool is_readable_now(int fd) {
    pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN) != 0;
}

enum class Reading : std::uint8_t { More, Complete, Dropped };

// Takes what a peer has sent so far: complete once it has closed its side, dropped when it sent
// more than the longest request or failed.
Reading read_more(Peer &peer) {
    char bytes[show_request.size() + 1];
    for (;;) {
        const ssize_t n = recv(peer.connection.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            peer.bytes.append(bytes, static_cast<std::size_t>(n));
            if (peer.bytes.size() > show_request.size()) {
                return Reading::Dropped;
            }
            continue;
        }
        if (n == 0) {
            return Reading::Complete;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? Reading::More : Reading::Dropped;
    }
}

bool from_this_user(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == geteuid();
}

// Takes every waiting connection of this user into the peers; false when the listener has failed
// for good.
bool accept_peers(InstanceLock::Handles &handles) {
    constexpr std::chrono::milliseconds out_of_resources_pause{100};
    for (;;) {
        UniqueDescriptor connection(
            accept4(handles.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (connection) {
            if (!from_this_user(connection.get())) {
                continue;
            }
            if (handles.peers.size() >= most_peers) {
                handles.peers.erase(handles.peers.begin());
            }
            handles.peers.push_back(Peer{.connection = std::move(connection),
                                         .deadline = Clock::now() + peer_request_bound,
                                         .bytes = {}});
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO: continue;
        case EAGAIN: return true;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: std::this_thread::sleep_for(out_of_resources_pause); return true;
        default: return false;
        }
    }
}

// Closes the peers whose bound has run out.
void drop_overdue(std::vector<Peer> &peers) {
    std::erase_if(peers, [now = Clock::now()](const Peer &peer) { return peer.deadline <= now; });
}

// The poll's time-out: until the first bound still to run out, or none. A bound that has run
// out already counts for nothing: it is dropped before the poll, and a time-out of 0 for it
// would make the wait spin.
int poll_limit(const std::vector<Peer> &peers) {
    const auto now = Clock::now();
    std::optional<Clock::time_point> first;
    for (const Peer &peer : peers) {
        if (peer.deadline > now && (!first || peer.deadline < *first)) {
            first = peer.deadline;
        }
    }
    return first ? milliseconds_until(*first) : -1;
}

} // namespace

void InstanceLock::HandlesDeleter::operator()(Handles *handles) const noexcept { delete handles; }

bool InstanceLock::next_request() {
    Handles &handles = *handles_;
    handles.answering.reset();
    for (;;) {
        drop_overdue(handles.peers);
        std::vector<pollfd> watched{
            {.fd = handles.waits_ended_read.get(), .events = POLLIN, .revents = 0},
            {.fd = handles.listener.get(), .events = POLLIN, .revents = 0}};
        for (const Peer &peer : handles.peers) {
            watched.push_back({.fd = peer.connection.get(), .events = POLLIN, .revents = 0});
        }
        if (poll(watched.data(), watched.size(), poll_limit(handles.peers)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (watched[0].revents != 0) {
            return false;
        }
        std::vector<bool> done(handles.peers.size(), false);
        for (std::size_t i = 0; i < handles.peers.size(); ++i) {
            Peer &peer = handles.peers[i];
            const Reading reading = watched[i + 2].revents != 0 ? read_more(peer) : Reading::More;
            if (reading == Reading::Complete && is_show_request(peer.bytes)) {
                handles.answering = std::move(peer.connection);
                handles.peers.erase(handles.peers.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
            done[i] = reading != Reading::More;
        }
        std::size_t index = 0;
        std::erase_if(handles.peers, [&](const Peer &) { return done[index++]; });
        if (watched[1].revents != 0 && !accept_peers(handles)) {
            return false;
        }
    }
}

bool InstanceLock::waits_ended() const { return is_readable_now(handles_->waits_ended_read.get()); }

void InstanceLock::answer_request() {
    (void)send(handles_->answering.get(), show_answer.data(), show_answer.size(),
               MSG_DONTWAIT | MSG_NOSIGNAL);
    handles_->answering.reset();
}

void InstanceLock::end_waits() {
    const char ended = 1;
    // The pipe's one byte is enough: a full pipe has ended the waits already.
    (void)write(handles_->waits_ended_write.get(), &ended, 1);
}

void InstanceLock::release() {
    // The socket goes while the lock is still ours: no later copy has made its own there yet.
    unlinkat(handles_->folder.get(), handles_->socket_name.c_str(), 0);
    handles_->listener.reset();
    handles_->peers.clear();
    handles_->answering.reset();
    (void)flock(handles_->lock_file.get(), LOCK_UN);
    handles_->lock_file.reset();
}

InstancePlace session_instance_place() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    return InstancePlace{.name = "quorvane-app",
                         .folder = runtime != nullptr ? runtime : std::filesystem::path()};
}

std::expected<std::optional<InstanceLock>, InstanceError>
try_lock_instance(const InstancePlace &place) {
    UniqueDescriptor folder = open_private_folder(place.folder);
    if (!folder) {
        return std::unexpected(InstanceError::FolderNotPrivate);
    }
    std::unique_ptr<InstanceLock::Handles, InstanceLock::HandlesDeleter> handles(
        new InstanceLock::Handles());
    handles->lock_file.reset(openat(folder.get(), lock_name(place).c_str(),
                                    O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!handles->lock_file) {
        return std::unexpected(InstanceError::Unavailable);
    }
    if (flock(handles->lock_file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::optional<InstanceLock>();
        }
        return std::unexpected(InstanceError::Unavailable);
    }
    handles->listener = listen_at(folder.get(), place);
    int waits_ended[2] = {-1, -1};
    if (!handles->listener || pipe2(waits_ended, O_CLOEXEC | O_NONBLOCK) != 0) {
        return std::unexpected(InstanceError::Unavailable);
    }
    handles->waits_ended_read.reset(waits_ended[0]);
    handles->waits_ended_write.reset(waits_ended[1]);
    handles->folder = std::move(folder);
    handles->socket_name = socket_name(place);
    return std::optional<InstanceLock>(InstanceLock(std::move(handles)));
}

namespace {

// Connects without waiting past the deadline: a holder that is stopped leaves its backlog full,
// and a full backlog (EAGAIN) is tried again until then.
UniqueDescriptor connect_before(const sockaddr_un &address, Clock::time_point deadline) {
    constexpr std::chrono::milliseconds full_backlog_pause{10};
    UniqueDescriptor connection(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!connection) {
        return UniqueDescriptor();
    }
    for (;;) {
        if (connect(connection.get(), reinterpret_cast<const sockaddr *>(&address),
                    sizeof address) == 0) {
            return connection;
        }
        if ((errno != EAGAIN && errno != EINTR) || Clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(full_backlog_pause);
    }
    if (errno != EINPROGRESS || !ready_before(connection.get(), POLLOUT, deadline)) {
        return UniqueDescriptor();
    }
    int failure = 0;
    socklen_t size = sizeof failure;
    if (getsockopt(connection.get(), SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0) {
        return UniqueDescriptor();
    }
    return connection;
}

bool send_before(int connection, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   ready_before(connection, POLLOUT, deadline)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// What the holder answers, up to one byte past the answer, until it closes or the deadline.
std::string answer_before(int connection, Clock::time_point deadline) {
    std::string answer;
    char bytes[show_answer.size() + 1];
    while (answer.size() <= show_answer.size()) {
        const ssize_t n = recv(connection, bytes, sizeof bytes, 0);
        if (n > 0) {
            answer.append(bytes, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   ready_before(connection, POLLIN, deadline)) {
            continue;
        } else {
            break;
        }
    }
    return answer;
}

} // namespace

bool request_show(const InstancePlace &place, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const auto address = socket_address(place);
    if (!open_private_folder(place.folder) || !address) {
        return false;
    }
    const UniqueDescriptor connection = connect_before(*address, deadline);
    if (!connection || !send_before(connection.get(), show_request, deadline) ||
        shutdown(connection.get(), SHUT_WR) != 0) {
        return false;
    }
    return answer_before(connection.get(), deadline) == show_answer;
}

} // namespace quorvane
