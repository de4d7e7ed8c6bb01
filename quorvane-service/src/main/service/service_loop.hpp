#pragma once
// Service mode: the control handler, the service's main function and its sampling loop.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>

#include "sensor/vendor_reads.hpp"
#include "shared/shared_section.hpp"

namespace quorvane {

inline constexpr std::uint32_t service_control_stop = 1;
inline constexpr std::uint32_t service_control_interrogate = 4;
inline constexpr std::uint32_t service_control_shutdown = 5;
inline constexpr std::uint32_t no_error = 0;
inline constexpr std::uint32_t error_call_not_implemented = 120;

// The record one sample publishes.
HelperRecord build_helper_record(std::uint64_t tick, const TemperatureReadings &readings,
                                 std::optional<float> watts, std::optional<float> tjmax);

// Creates the section, opens the sensor and publishes a record about every 1.5 s until stop is
// set; the section's error when it could not be created.
std::expected<void, SectionError>
run_sampling_loop(const std::atomic<bool> &stop, std::string_view section_name = section_base_name);

// The service's exit code when another user holds the record's name.
inline constexpr std::uint32_t name_taken_exit_code = 2;

// The handler the service manager calls; context is the StopFlag it was registered with.
std::uint32_t service_control_handler(std::uint32_t control, std::uint32_t event_type,
                                      void *event_data, void *context);

// The service's main function; its arguments are ignored. Returns when the service has stopped.
void service_main(std::uint32_t argument_count, wchar_t **arguments);

} // namespace quorvane
