/*
 * Runs service mode: service_main makes a stop flag shared with the control handler, reports
 * running, runs the sampling loop and then reports the stop. The loop creates the shared section,
 * opens the sensor and reads TjMax once. Each pass then reads temperatures and power under one
 * tick, publishes a record and waits about 1.5 s, until the handler's stop or shutdown sets the
 * flag.
 */
#include "service/service_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cpu/cpu_identification.hpp"
#include "record/record_writer.hpp"
#include "sensor/temperature_sensor.hpp"
#include "service/service_dispatcher.hpp"

namespace quorvane {
namespace {

constexpr int wait_slices = 15;
constexpr auto wait_slice = std::chrono::milliseconds(100);

float or_nan(std::optional<float> value) { return value.value_or(record_nan()); }

// Up to 1.5 s, in slices short enough that a stop request is seen within about 100 ms.
bool wait_or_stop(const std::atomic<bool> &stop) {
    // Fifteen 100 ms slices make the 1.5 s; the flag is checked before each sleep, and true tells
    // the caller to stop without sampling again.
    for (int slice = 0; slice < wait_slices; ++slice) {
        if (stop.load()) {
            return true;
        }
        std::this_thread::sleep_for(wait_slice);
    }
    return false;
}

// A squatted name would leave the service silently publishing nothing while the application shows
// someone else's values: that stop is said and fails the service. Other creation failures stop
// it quietly.
ServiceStatus stopped_report_after(const std::expected<void, SectionError> &ran) {
    // Success and every other error give the plain stopped report, which means exit code 0; only
    // NameTaken becomes a service-specific failure with code 2, which process_exit_code turns into
    // the process's exit code.
    if (ran || ran.error() != SectionError::NameTaken) {
        return stopped_report;
    }
    std::fprintf(stderr, "Error: %s Nothing is published.\n",
                 std::string(section_error_text(ran.error())).c_str());
    return failed_report(name_taken_exit_code);
}

} // namespace

HelperRecord build_helper_record(std::uint64_t tick, const TemperatureReadings &readings,
                                 std::optional<float> watts, std::optional<float> tjmax) {
    HelperRecord record = fresh_helper_record();
    record.published_ms = tick;
    record.package_celsius = or_nan(readings.package);
    record.package_watts = or_nan(watts);
    record.tjmax_celsius = or_nan(tjmax);
    // Zones beyond record_zone_slots are dropped, and zone_count tells readers how many slots are
    // filled.
    const std::size_t zones = std::min(readings.zones.size(), record_zone_slots);
    record.zone_count = static_cast<std::uint32_t>(zones);
    for (std::size_t i = 0; i < zones; ++i) {
        record.zone_celsius[i] = readings.zones[i].celsius;
        copy_zone_label(record.zone_label[i], readings.zones[i].label);
    }
    return record;
}

std::expected<void, SectionError> run_sampling_loop(const std::atomic<bool> &stop,
                                                    std::string_view section_name) {
    auto created = create_shared_section(section_name);
    // A section that cannot be created ends the loop before the sensor is opened.
    if (!created) {
        return std::unexpected(created.error());
    }
    // Held in an optional so that it can be dropped explicitly after the sensor is released.
    std::optional<SharedRecordWriter> writer(std::move(*created));
    TemperatureSensor sensor = open_temperature_sensor(identify_cpu());
    const std::optional<float> tjmax = read_tjmax(sensor);
    while (!stop.load()) {
        // One tick serves both the power reading's energy bookkeeping and the record's published
        // time, so the two agree.
        const std::uint64_t tick = tick_ms();
        const TemperatureReadings readings = read_temperatures(sensor);
        const std::optional<float> watts = read_package_power(sensor, tick);
        publish_record(*writer, build_helper_record(tick, readings, watts, tjmax));
        if (wait_or_stop(stop)) {
            break;
        }
    }
    // The sensor's framework handles go before the section.
    release_temperature_sensor(sensor);
    writer.reset();
    return {};
}

std::uint32_t service_control_handler(std::uint32_t control, std::uint32_t /*event_type*/,
                                      void * /*event_data*/, void *context) {
    switch (control) {
    case service_control_stop:
    case service_control_shutdown:
        // A null context or an empty flag is ignored, yet the stop is still answered with no
        // error.
        if (context != nullptr) {
            const StopFlag &flag = *static_cast<const StopFlag *>(context);
            if (flag) {
                flag->store(true);
            }
        }
        return no_error;
    case service_control_interrogate: return no_error;
    default: return error_call_not_implemented;
    }
}

void service_main(std::uint32_t /*argument_count*/, wchar_t ** /*arguments*/) {
    const StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    const std::optional<ServiceStatusHandle> status = register_control_handler(stop);
    // If registration or the running report fails, the loop never runs and no stopped report is
    // sent.
    if (!status || !report_service_status(*status, running_report)) {
        return;
    }
    const auto ran = run_sampling_loop(*stop);
    report_service_status(*status, stopped_report_after(ran));
}

} // namespace quorvane
