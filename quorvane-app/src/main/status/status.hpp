#pragma once
// The one record that the window's page receives, with its parts. Field order is the order of
// the keys in the JSON form, so do not reorder fields.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis_records.hpp"

namespace quorvane {

// One worded finding.
struct Finding {
    std::string kind;
    std::string severity;
    std::string detail;
    std::string basis;
    std::optional<std::string> cause;
    std::optional<std::string> action;

    friend bool operator==(const Finding &, const Finding &) = default;
};

// One temperature zone of the helper's reading.
struct TempZone {
    std::string label;
    float celsius = 0.0F;
    std::optional<std::string> band;

    friend bool operator==(const TempZone &, const TempZone &) = default;
};

// One row of the running list: a process group, "Docker", or a container under it.
struct Culprit {
    std::string name;
    float cpu = 0.0F;
    double memory_mb = 0.0;
    bool is_container = false;
    std::optional<double> limit_mb;

    friend bool operator==(const Culprit &, const Culprit &) = default;
};

// One point of the five-minute graph; its tier is written as a number.
struct HistoryPoint {
    float utilization = 0.0F;
    float cpu = 0.0F;
    float memory = 0.0F;
    std::optional<float> io;
    Tier tier = Tier::Easy;

    friend bool operator==(const HistoryPoint &, const HistoryPoint &) = default;
};

struct Status {
    std::string tier;
    std::optional<std::string> brand;
    std::uint32_t cores = 0;
    std::uint32_t threads = 0;
    std::optional<std::uint32_t> base_mhz;
    std::optional<std::uint32_t> tdp_watts;
    std::optional<std::uint32_t> mhz;
    std::uint32_t logical = 1;
    double utilization = 0.0;
    std::optional<float> watts;
    std::uint32_t ctdp_min_watts = 0;
    double queue = 0.0;
    double available_mb = 0.0;
    double total_mb = 0.0;
    double hard_faults = 0.0;
    double disk_ms = 0.0;
    double disk_queue = 0.0;
    float stall_cpu = 0.0F;
    float stall_memory = 0.0F;
    std::optional<float> stall_io;
    std::vector<Finding> verdicts;
    std::string driver;
    std::string reason;
    std::vector<HistoryPoint> history;
    std::vector<Culprit> running;
    bool temp_available = false;
    bool temp_offerable = false;
    std::vector<TempZone> temp_zones;
    std::string temp_reason;
};

// What the page shows before the first tick: "Easy" and "Starting up.".
Status status_default();

} // namespace quorvane
