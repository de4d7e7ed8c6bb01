/*
 * Maps each analysis enum to the fixed text used when it is shown, with one switch per enum over
 * all of its enumerators. The return after each switch runs only for a value outside the
 * enumerators, such as a byte cast to the enum, and falls back to a default text.
 */
#include "analysis_records.hpp"

namespace quorvane {

std::string_view tier_text(Tier tier) {
    switch (tier) {
    case Tier::Easy: return "Easy";
    case Tier::Braced: return "Braced";
    case Tier::Strained: return "Strained";
    }
    // Reached only for a value that matches no enumerator, which is then shown as the lowest tier.
    return "Easy";
}

std::string_view severity_text(Severity severity) {
    switch (severity) {
    case Severity::Ok: return "Ok";
    case Severity::Degraded: return "Degraded";
    case Severity::OutOfSpec: return "OutOfSpec";
    }
    return "Ok";
}

std::string_view resource_text(Resource resource) {
    switch (resource) {
    case Resource::Cpu: return "cpu";
    case Resource::Memory: return "memory";
    case Resource::Disk: return "disk";
    }
    return "cpu";
}

std::string_view cpu_vendor_text(CpuVendor vendor) {
    switch (vendor) {
    case CpuVendor::Intel: return "Intel";
    case CpuVendor::Amd: return "Amd";
    case CpuVendor::Other: return "Other";
    }
    return "Other";
}

std::string_view throttle_reason_text(ThrottleReason reason) {
    switch (reason) {
    case ThrottleReason::Thermal: return "Thermal";
    case ThrottleReason::Power: return "Power";
    case ThrottleReason::Electrical: return "Electrical";
    case ThrottleReason::Other: return "Other";
    // Unspecified alone is written in lower case, unlike the other reasons.
    case ThrottleReason::Unspecified: return "unspecified";
    }
    return "unspecified";
}

} // namespace quorvane
