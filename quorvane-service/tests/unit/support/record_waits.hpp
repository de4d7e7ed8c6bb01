#pragma once
// Waiting, within a limit, for the helper's record as the application's reader sees it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "shared/shared_section.hpp"

namespace quorvane::testing {

// The registers of the fake framework that the end-to-end tests give the running service.
inline constexpr const char *service_registers =
    "msr 0x1A2 0x640000\nmsr 0x1B1 0x80230000\nmsr 0x19C 0x80260000\n"
    "smn 0x59800 0x41000000\nsmn 0x59954 0xAA8\nsmn 0x59958 0xAB0\n"
    "msr 0xC0010299 0x1000\nenergy 0x10000 0x10000\n";

// The section once the service has created it, or nothing after the limit.
std::optional<SharedRecordView> open_when_created(std::chrono::milliseconds limit);

// The next record whose publication time differs from the given one, or nothing after the limit.
HelperReading next_record(const SharedRecordView &view, std::uint64_t after_ms,
                          std::chrono::milliseconds limit);

// The zone of the first processor that this process may run on: a run confined to some
// processors (Windows refuses a thread the others) reads those alone, the lowest first.
std::string first_core_zone();

// Checks the zones and the limit of a record published from service_registers, as this
// machine's processor vendor gives them.
void expect_zones_of_service_registers(const HelperRecord &record);

} // namespace quorvane::testing
