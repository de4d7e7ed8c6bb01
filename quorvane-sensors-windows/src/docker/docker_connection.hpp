#pragma once
// One connection to the Docker engine (a named pipe on Windows, a Unix socket on Linux), owned by
// one object. Every operation respects the exchange's deadline, so an engine that neither
// answers nor closes cannot hold the polling thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "handles/platform_file.hpp"

namespace quorvane {

using DockerClock = std::chrono::steady_clock;

enum class IoStatus : std::uint8_t { Done, Interrupted, Failed, TimedOut };

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;
};

class DockerConnection {
  public:
    // Connects at once or not at all: no wait for a busy engine, no retry.
    static std::optional<DockerConnection> open(const std::string &address,
                                                DockerClock::time_point deadline);

    IoResult write_some(std::string_view bytes);
    // Done with 0 bytes is the end of the stream.
    IoResult read_some(char *buffer, std::size_t size);

  private:
    DockerConnection(std::intptr_t handle, DockerClock::time_point deadline)
        : handle_(handle), deadline_(deadline) {}

    UniquePlatformFile handle_;
    DockerClock::time_point deadline_;
};

} // namespace quorvane
