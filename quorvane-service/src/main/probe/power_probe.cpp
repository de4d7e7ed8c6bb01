/*
 * Runs the power probe: it opens the temperature sensor for the identified CPU and takes
 * probe_samples readings one second apart. For each reading it prints the package power and the
 * package temperature on one line. It ends with a verdict that depends on how many readings
 * carried power. Every line goes through write_standard_output, so line feeds reach the output
 * unchanged.
 */
#include "probe/power_probe.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <thread>

#include "cpu/cpu_identification.hpp"
#include "probe/standard_output.hpp"
#include "sensor/temperature_sensor.hpp"
#include "shared/shared_section.hpp"

namespace quorvane {
namespace {

// Wide enough for "123.45" with a space in front. The no-power line's "-" sits in the same column
// as the last digit.
constexpr int power_width = 7;

// Pads on the left only; text longer than width is kept whole, not cut.
std::string right_aligned(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.insert(0, width - text.size(), ' ');
    }
    return text;
}

// Always two decimals: 3.5 becomes "3.50".
std::string fixed_two_digits(float watts) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      static_cast<double>(watts), std::chars_format::fixed, 2);
    return std::string(buffer.data(), result.ptr);
}

} // namespace

// Fixed notation without a precision gives the shortest text that reads back as the same value.
// 65.0 gives "65", which becomes "Some(65.0)". Infinity and NaN end in a letter, so they get no
// ".0".
std::string format_optional_celsius(std::optional<float> celsius) {
    if (!celsius) {
        return "None";
    }
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *celsius,
                                      std::chars_format::fixed);
    std::string text(buffer.data(), result.ptr);
    // A whole number still shows one digit after the point.
    if (text.find('.') == std::string::npos && !text.empty() && text.back() >= '0' &&
        text.back() <= '9') {
        text += ".0";
    }
    return "Some(" + text + ")";
}

// Sample 3 with 12.5 W and 48 degrees gives "   3    12.50 W   temp Some(48.0)" and a line feed.
std::string format_probe_sample(int sample, std::optional<float> watts,
                                std::optional<float> package_celsius) {
    std::string line = "  " + right_aligned(std::to_string(sample), 2);
    if (watts) {
        line += "  " + right_aligned(fixed_two_digits(*watts), power_width) + " W   temp ";
    } else {
        line += "        -     temp ";
    }
    return line + format_optional_celsius(package_celsius) + "\n";
}

std::string probe_header() {
    return "package power from the RAPL energy counters\n"
           "first reading is absent by design: power is a difference, not a level\n"
           "\n";
}

std::string probe_footer(int power_readings) {
    if (power_readings == 0) {
        return "\nNo readings. Either this part has no RAPL counters or the driver refused.\n";
    }
    return "\n"
           "This probe reads the sensor. It does not exercise publishing, which is\n"
           "where package power was once lost on its way into shared memory, so a\n"
           "healthy probe alongside no power in the interface means look at the\n"
           "writer rather than the sensor.\n";
}

// The first sample normally has no power, since power needs two energy readings. The whole run
// takes about probe_samples seconds.
int power_probe() {
    TemperatureSensor sensor = open_temperature_sensor(identify_cpu());
    write_standard_output(probe_header());
    int power_readings = 0;
    for (int sample = 0; sample < probe_samples; ++sample) {
        // The time stamp is taken before reading, and it is the time the power reading is computed
        // against.
        const std::uint64_t tick = tick_ms();
        const TemperatureReadings readings = read_temperatures(sensor);
        const std::optional<float> watts = read_package_power(sensor, tick);
        if (watts) {
            ++power_readings;
        }
        write_standard_output(format_probe_sample(sample, watts, readings.package));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    write_standard_output(probe_footer(power_readings));
    // The sensor is released only after the footer has been written.
    release_temperature_sensor(sensor);
    return power_readings > 0 ? 0 : 1;
}

} // namespace quorvane
