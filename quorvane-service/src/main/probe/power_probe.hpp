#pragma once
// "--probe-power": eight samples of the sensor alone, one second apart, printed with a verdict.

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

inline constexpr int probe_samples = 8;

// "Some(65.0)" with the shortest text that reads back as the same f32, or "None".
std::string format_optional_celsius(std::optional<float> celsius);

// One sample line, line feed included.
std::string format_probe_sample(int sample, std::optional<float> watts,
                                std::optional<float> package_celsius);

std::string probe_header();
// The empty line and the verdict for the count of samples that carried power.
std::string probe_footer(int power_readings);

// Runs the probe on standard output; 0 when at least one power reading was printed, else 1.
int power_probe();

} // namespace quorvane
