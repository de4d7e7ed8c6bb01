#pragma once
// The words the user reads for the analysis's codes: the worded findings, the sentence for a
// cause, and the reason line under the tier.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis_records.hpp"
#include "status/status.hpp"

namespace quorvane {

// One Finding per verdict, in the verdicts' order.
std::vector<Finding> verdicts_to_findings(std::span<const Verdict> verdicts);

// A non-empty sentence, ending in a full stop, for a classification's cause.
std::string cause_sentence(std::uint8_t cause_kind, std::uint8_t cause_index);

// The line under the tier; empty when the finding that sets the tier already says it.
// window_full: the counter sample window holds its full four samples.
std::string reason_line(const Classification &shown, const Classification &candidate,
                        bool window_full);

} // namespace quorvane
