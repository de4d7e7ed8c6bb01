#pragma once
// The records that cross the borders of the core analysis: what it reads each tick and what it
// produces. Plain values; an absent measurement is an empty optional, never a zero.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane {

enum class Tier : std::uint8_t { Easy = 0, Braced = 1, Strained = 2 };
enum class Severity : std::uint8_t { Ok = 0, Degraded = 1, OutOfSpec = 2 };
enum class Resource : std::uint8_t { Cpu = 0, Memory = 1, Disk = 2 };
enum class CpuVendor : std::uint8_t { Intel = 0, Amd = 1, Other = 2 };
enum class ThrottleReason : std::uint8_t {
    Thermal = 0,
    Power = 1,
    Electrical = 2,
    Other = 3,
    Unspecified = 255,
};
enum class FindingKind : std::uint8_t {
    ClockBelowBase = 0,
    ThrottleSignal = 1,
    PowerAboveCeiling = 2,
    PowerBelowFloor = 3,
    NearTjMax = 4,
};
enum class Advice : std::uint8_t {
    CloseIt = 0,
    LimitDockerMemory = 1,
    AddExclusion = 2,
    PauseIt = 3,
    CheckCharger = 4,
    CheckVents = 5,
    None = 255,
};

std::string_view tier_text(Tier tier);
std::string_view severity_text(Severity severity);
std::string_view resource_text(Resource resource);
std::string_view cpu_vendor_text(CpuVendor vendor);
std::string_view throttle_reason_text(ThrottleReason reason);

struct Stalls {
    float cpu = 0.0F;
    float memory = 0.0F;
    std::optional<float> io;
};

struct CpuIdentity {
    CpuVendor vendor = CpuVendor::Other;
    std::uint32_t family = 0;
    std::uint32_t model = 0;
    std::uint32_t stepping = 0;

    friend bool operator==(const CpuIdentity&, const CpuIdentity&) = default;
};

struct ProcessSample {
    std::string name;
    std::optional<std::string> description;
    std::optional<float> disk;
    // Bytes with each shared page counted once in all (private bytes on Windows, proportional
    // set size on Linux), so that the memory of a group never exceeds what its processes use.
    std::uint64_t memory = 0;
    std::uint32_t pid = 0;
    float cpu = 0.0F;
    // Known by the platform to belong to the Docker engine (a container's process, the engine's
    // own), where no host process stands for the containers.
    bool docker = false;
};

struct Container {
    std::string id;
    std::string name;
    std::uint64_t memory = 0;
    std::optional<std::uint64_t> limit;
    float cpu = 0.0F;
};

struct Snapshot {
    std::vector<ProcessSample> processes;
    std::vector<Container> containers;
    Stalls stalls;
    std::uint64_t now_ms = 0;
    std::optional<std::uint32_t> mhz;
    std::optional<float> utilization;
    std::optional<std::uint32_t> reported_base_mhz;
    std::optional<float> watts;
    std::optional<float> package_celsius;
    std::optional<float> tjmax_celsius;
    bool throttle = false;
    ThrottleReason throttle_reason = ThrottleReason::Unspecified;
};

// What decided a classification: nothing, a finding (index = FindingKind) or a stall
// (index = Resource).
inline constexpr std::uint8_t cause_none = 0;
inline constexpr std::uint8_t cause_finding = 1;
inline constexpr std::uint8_t cause_pressure = 2;

struct Classification {
    Tier tier = Tier::Easy;
    std::uint8_t cause_kind = cause_none;
    std::uint8_t cause_index = 0;

    friend bool operator==(const Classification&, const Classification&) = default;
};

struct CoreFinding {
    std::string detail;
    std::string basis;
    Severity severity = Severity::Ok;
    FindingKind kind = FindingKind::ClockBelowBase;

    friend bool operator==(const CoreFinding&, const CoreFinding&) = default;
};

namespace cause_target {
struct Process {
    std::uint32_t pid = 0;
    friend bool operator==(const Process&, const Process&) = default;
};
struct Container {
    std::string id;
    friend bool operator==(const Container&, const Container&) = default;
};
struct BackgroundTask {
    friend bool operator==(const BackgroundTask&, const BackgroundTask&) = default;
};
struct PowerSupply {
    friend bool operator==(const PowerSupply&, const PowerSupply&) = default;
};
} // namespace cause_target

using CauseTarget = std::variant<cause_target::Process, cause_target::Container,
                                 cause_target::BackgroundTask, cause_target::PowerSupply>;

struct Cause {
    std::string label;
    CauseTarget target;
    Advice advice = Advice::CloseIt;

    friend bool operator==(const Cause&, const Cause&) = default;
};

struct Verdict {
    CoreFinding finding;
    std::optional<std::string> cause_label;
    std::optional<CauseTarget> cause_target;
    Advice advice = Advice::None;

    friend bool operator==(const Verdict&, const Verdict&) = default;
};

} // namespace quorvane
