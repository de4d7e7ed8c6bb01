/*
 * Finds the database entries that describe the running processor and reads a clock from a brand
 * string. lookup_cpu_spec keeps the entries matching vendor, family and model and narrows them to
 * the machine's thread count when any entry has it. If several entries remain, merge joins them
 * into one spec with the lowest base clock, TDP and cTDP floor and the highest boost, cTDP ceiling
 * and TjMax. brand_clock_mhz reads the number and unit after the '@', rounds the value and checks
 * it against the plausible range. plausible_base_mhz uses it to reject a reported base clock more
 * than 50 MHz away from the brand's clock.
 */
#include "cpu_spec_lookup.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "text/fields.hpp"

namespace quorvane {
namespace {

constexpr std::uint32_t lowest_plausible_mhz = 400;
constexpr std::uint32_t highest_plausible_mhz = 6000;

// Both ends of 400..6000 MHz are included.
bool in_plausible_range(std::uint32_t mhz) {
    return mhz >= lowest_plausible_mhz && mhz <= highest_plausible_mhz;
}

template <typename T, typename Pick>
std::optional<T> combine_present(const std::vector<const CpuSpec *> &specs,
                                 std::optional<T> CpuSpec::*field, Pick pick) {
    std::optional<T> result;
    for (const CpuSpec *spec : specs) {
        // Only present values take part, so the result is absent when no entry has the field. For
        // example, 15, absent and 25 combined with larger give 25.
        if (const std::optional<T> &value = spec->*field) {
            result = result ? pick(*result, *value) : *value;
        }
    }
    return result;
}

template <typename T> T smaller(T a, T b) { return std::min(a, b); }
template <typename T> T larger(T a, T b) { return std::max(a, b); }

// The weakest claim of entries that CPUID cannot tell apart: the lowest guarantees and the
// widest limits.
CpuSpec merge(const std::vector<const CpuSpec *> &specs) {
    // Requires at least one entry, which the lookup guarantees. For example, three entries named
    // after "X" become "X and 2 similar".
    CpuSpec merged = *specs.front();
    merged.name = specs.front()->name + " and " + std::to_string(specs.size() - 1) + " similar";
    for (const CpuSpec *spec : specs) {
        // Base clock and TDP are plain fields, so the minimum is taken directly over every entry.
        merged.base_mhz = std::min(merged.base_mhz, spec->base_mhz);
        merged.tdp_watts = std::min(merged.tdp_watts, spec->tdp_watts);
    }
    merged.boost_mhz = combine_present(specs, &CpuSpec::boost_mhz, larger<std::uint32_t>);
    merged.ctdp_min_watts =
        combine_present(specs, &CpuSpec::ctdp_min_watts, smaller<std::uint32_t>);
    merged.ctdp_max_watts = combine_present(specs, &CpuSpec::ctdp_max_watts, larger<std::uint32_t>);
    // std::max keeps the first of two when one is NaN; the published figures are numbers.
    merged.tjmax_c = combine_present(specs, &CpuSpec::tjmax_c, larger<float>);
    return merged;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The leading run of digits and dots read as a decimal number: absent when it is empty, a lone
// dot, or holds more than one dot.
std::optional<double> leading_number(std::string_view s) {
    // find_first_not_of returns npos when the whole string is digits and dots, and the min caps it
    // at the size. For example, "2.40GHz" gives "2.40".
    const std::size_t run = std::min(s.find_first_not_of("0123456789."), s.size());
    const std::string_view digits = s.substr(0, run);
    // Also rejects a run such as "1.2.3".
    if (digits.empty() || digits == "." || std::count(digits.begin(), digits.end(), '.') > 1) {
        return std::nullopt;
    }
    double value = 0.0;
    // The fixed format accepts no exponent, and the end check requires the whole run to be read.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::fixed);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::uint32_t saturating_u32(double value) {
    // A zero, negative or NaN value gives 0, and anything at or above the largest uint32
    // saturates.
    const double rounded = std::round(value); // halves away from zero
    if (!(rounded > 0.0)) {
        return 0;
    }
    constexpr double max = std::numeric_limits<std::uint32_t>::max();
    return rounded >= max ? std::numeric_limits<std::uint32_t>::max()
                          : static_cast<std::uint32_t>(rounded);
}

} // namespace

std::optional<SpecMatch> lookup_cpu_spec(const SpecFile &database, const CpuIdentity &identity,
                                         std::uint8_t threads) {
    std::vector<const CpuSpec *> candidates;
    for (const CpuSpec &spec : database.entries) {
        if (spec.vendor == identity.vendor && spec.family == identity.family &&
            spec.model == identity.model) {
            candidates.push_back(&spec);
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    std::vector<const CpuSpec *> preferred;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(preferred),
                 [threads](const CpuSpec *spec) { return spec->threads == threads; });
    // When no entry has the machine's thread count, all vendor, family and model matches stay in
    // play.
    const std::vector<const CpuSpec *> &left = preferred.empty() ? candidates : preferred;
    if (left.size() == 1) {
        return SpecMatch{*left.front(), 1};
    }
    return SpecMatch{merge(left), left.size()};
}

std::optional<std::uint32_t> brand_clock_mhz(std::string_view brand) {
    const std::size_t at = brand.find('@');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view segment = brand.substr(at + 1);
    // Keeps the text after the first '@' and before any second '@', trimmed. For example, "... @
    // 2.40GHz" gives "2.40GHz", read as 2.40 and then 2400 MHz.
    segment = text::trim(segment.substr(0, segment.find('@')), text::ascii_white_space);
    const std::optional<double> number = leading_number(segment);
    if (!number) {
        return std::nullopt;
    }
    std::string lowered(segment);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
    double mhz = 0.0;
    // The unit may stand anywhere in the segment, and GHz is tested first.
    if (lowered.find("ghz") != std::string::npos) {
        mhz = *number * 1000.0;
    } else if (lowered.find("mhz") != std::string::npos) {
        mhz = *number;
    } else {
        return std::nullopt;
    }
    const std::uint32_t value = saturating_u32(mhz);
    // The range is checked after rounding. For example, "0.3GHz" gives 300 and is rejected.
    if (!in_plausible_range(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> plausible_base_mhz(std::uint32_t mhz,
                                                std::optional<std::string_view> brand) {
    constexpr std::uint32_t tolerance_mhz = 50;
    if (!in_plausible_range(mhz)) {
        return std::nullopt;
    }
    // Without a brand, or with a brand naming no clock, the range check alone decides.
    if (!brand) {
        return mhz;
    }
    const std::optional<std::uint32_t> named = brand_clock_mhz(*brand);
    if (!named) {
        return mhz;
    }
    // Takes the absolute difference without unsigned wrap-around. For example, a brand clock of
    // 2400 accepts 2450 but rejects 2451.
    const std::uint32_t difference = *named > mhz ? *named - mhz : mhz - *named;
    if (difference > tolerance_mhz) {
        return std::nullopt;
    }
    return mhz;
}

} // namespace quorvane
