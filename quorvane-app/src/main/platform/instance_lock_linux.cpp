#include "platform/instance_lock.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "handles/handle_traits_linux.hpp"

namespace quorvane {

struct InstanceLock::Handles {
    UniqueDescriptor lock_file;
    UniqueDescriptor listener;
    // A byte in this pipe, never read, ends every wait.
    UniqueDescriptor waits_ended_read;
    UniqueDescriptor waits_ended_write;
};

namespace {

std::string lock_name(const InstancePlace &place) { return place.name + ".lock"; }
std::string socket_name(const InstancePlace &place) { return place.name + ".socket"; }

// The runtime folder, opened, when it is a real folder of this user that no one else may write
// to: only then can nobody else put a lock file or a socket of their own in our names.
UniqueDescriptor open_private_folder(const std::filesystem::path &folder) {
    if (!folder.is_absolute()) {
        return UniqueDescriptor();
    }
    UniqueDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

// Reads what one peer sends, up to one byte past the longest request, until it closes, stops
// sending for a while or sends too much; only a peer of this user is heard at all.
bool read_show_request(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != geteuid()) {
        return false;
    }
    const timeval quiet_limit{.tv_sec = 1, .tv_usec = 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &quiet_limit, sizeof quiet_limit);
    char bytes[show_request.size() + 1];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = recv(connection, bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return is_show_request(std::string_view(bytes, got));
}

} // namespace

void InstanceLock::HandlesDeleter::operator()(Handles *handles) const noexcept { delete handles; }

bool InstanceLock::wait_for_show_request() {
    constexpr std::chrono::milliseconds out_of_resources_pause{100};
    for (;;) {
        pollfd watched[] = {
            {.fd = handles_->listener.get(), .events = POLLIN, .revents = 0},
            {.fd = handles_->waits_ended_read.get(), .events = POLLIN, .revents = 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (watched[1].revents != 0) {
            return false;
        }
        UniqueDescriptor connection(
            accept4(handles_->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection) {
            if (read_show_request(connection.get())) {
                return true;
            }
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EAGAIN: break;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: std::this_thread::sleep_for(out_of_resources_pause); break;
        default: return false;
        }
    }
}

void InstanceLock::end_waits() {
    const char ended = 1;
    // The pipe's one byte is enough: a full pipe has ended the waits already.
    (void)write(handles_->waits_ended_write.get(), &ended, 1);
}

InstancePlace session_instance_place() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    return InstancePlace{.name = "quorvane-app",
                         .folder = runtime != nullptr ? runtime : std::filesystem::path()};
}

std::expected<std::optional<InstanceLock>, InstanceError>
try_lock_instance(const InstancePlace &place) {
    const UniqueDescriptor folder = open_private_folder(place.folder);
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
    return std::optional<InstanceLock>(InstanceLock(std::move(handles)));
}

bool request_show(const InstancePlace &place) {
    const auto address = socket_address(place);
    if (!open_private_folder(place.folder) || !address) {
        return false;
    }
    UniqueDescriptor connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection || connect(connection.get(), reinterpret_cast<const sockaddr *>(&*address),
                               sizeof *address) != 0) {
        return false;
    }
    return send(connection.get(), show_request.data(), show_request.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(show_request.size());
}

} // namespace quorvane
