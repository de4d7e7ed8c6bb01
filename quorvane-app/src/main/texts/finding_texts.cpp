/*
 * Turns the analysis's codes into the words the page shows. A private table gives each finding
 * kind a title and a sentence, and a second table gives a sentence per pressure resource. Verdicts
 * become Finding records carrying the title, the severity text, the detail, basis and cause label
 * as they are, and the advice text. cause_sentence picks from one table or the other by cause kind
 * and adds the full stop; reason_line builds on it to explain the shown tier or a move towards the
 * candidate's tier.
 */
#include "texts/finding_texts.hpp"

#include <optional>
#include <string_view>

namespace quorvane {
namespace {

// The title is what a finding card shows as its kind; the sentence is what cause_sentence ends
// with a full stop.
struct FindingWords {
    std::string_view title;
    std::string_view sentence; // without its full stop
};

// The two columns differ on purpose for the clock and the power floor.
FindingWords finding_words(FindingKind kind) {
    switch (kind) {
    case FindingKind::ClockBelowBase:
        return {"Running below the promised speed",
                "Running slower than the manufacturer promises"};
    case FindingKind::ThrottleSignal:
        return {"The processor is holding itself back", "The processor is holding itself back"};
    case FindingKind::PowerAboveCeiling:
        return {"Power draw outside its rated range", "Power draw outside its rated range"};
    case FindingKind::PowerBelowFloor:
        return {"Not getting the power it is rated for",
                "The machine is not getting the power it is rated for"};
    case FindingKind::NearTjMax:
        return {"Close to the temperature limit", "Close to the temperature limit"};
    }
    // The analysis produces no other kind; a stray code still gets words rather than nothing.
    return {"Hardware finding", "A hardware finding needs attention"};
}

// Sentences here carry no full stop, as cause_sentence adds it. A resource code outside the
// switch, such as a cast from an out-of-range cause_index, gets the generic sentence.
std::string_view pressure_sentence(Resource resource) {
    switch (resource) {
    case Resource::Cpu: return "Work is queueing for a free processor";
    case Resource::Memory: return "Work is stopping to fetch memory from disk";
    case Resource::Disk: return "Work is waiting on the disk";
    }
    return "Work is waiting for a resource";
}

// Unlike the finding and pressure sentences, these carry their own full stops. Advice::None and
// any code outside the switch leave the Finding's action empty.
std::optional<std::string> advice_text(Advice advice) {
    switch (advice) {
    case Advice::CloseIt: return "Close it if you are not using it.";
    case Advice::LimitDockerMemory:
        return "Give it less memory in Docker Desktop settings, or in .wslconfig.";
    case Advice::AddExclusion:
        return "Add your project folder to its exclusion list so it stops scanning it.";
    case Advice::PauseIt: return "Pause it until you have finished what you are doing.";
    case Advice::CheckCharger:
        return "Check the charger. An underpowered supply limits how hard the processor may "
               "work.";
    case Advice::CheckVents: return "Check the vents are clear and the fans are not blocked.";
    case Advice::None: return std::nullopt;
    }
    return std::nullopt;
}

// The kind takes the title column, never the sentence; the severity is worded by severity_text,
// and the rest is copied across unchanged.
Finding word_verdict(const Verdict &verdict) {
    Finding finding;
    finding.kind = finding_words(verdict.finding.kind).title;
    finding.severity = severity_text(verdict.finding.severity);
    finding.detail = verdict.finding.detail;
    finding.basis = verdict.finding.basis;
    finding.cause = verdict.cause_label;
    finding.action = advice_text(verdict.advice);
    return finding;
}

} // namespace

std::vector<Finding> verdicts_to_findings(std::span<const Verdict> verdicts) {
    std::vector<Finding> findings;
    findings.reserve(verdicts.size());
    for (const Verdict &verdict : verdicts) {
        findings.push_back(word_verdict(verdict));
    }
    return findings;
}

// cause_index is read as a FindingKind only when cause_kind is cause_finding, and as a Resource
// for every other kind but cause_none. A code that neither table knows gets that table's generic
// wording, so the result is never empty.
std::string cause_sentence(std::uint8_t cause_kind, std::uint8_t cause_index) {
    std::string sentence;
    if (cause_kind == cause_none) {
        return "Nothing is waiting for a resource.";
    }
    if (cause_kind == cause_finding) {
        sentence = finding_words(static_cast<FindingKind>(cause_index)).sentence;
    } else {
        sentence = pressure_sentence(static_cast<Resource>(cause_index));
    }
    sentence += '.';
    return sentence;
}

// Example: equal tiers with a Memory pressure cause give "Work is stopping to fetch memory from
// disk."; a higher candidate tier with a Cpu cause gives "Work is queueing for a free processor.
// Watching to see whether it holds."
std::string reason_line(const Classification &shown, const Classification &candidate,
                        bool window_full) {
    // No cause on either side before the sample window has filled means too little has been
    // measured yet.
    if (shown.cause_kind == cause_none && candidate.cause_kind == cause_none && !window_full) {
        return "Starting up.";
    }
    // With no pending change, the line explains the shown cause; with one, it explains the
    // candidate's cause and the direction of the move.
    if (shown.tier == candidate.tier) {
        // A finding card on the page already says why.
        if (shown.cause_kind == cause_finding) {
            return "";
        }
        return cause_sentence(shown.cause_kind, shown.cause_index);
    }
    std::string line = cause_sentence(candidate.cause_kind, candidate.cause_index);
    // A higher candidate tier is a rise still being confirmed; a lower one is an easing.
    line += candidate.tier > shown.tier ? " Watching to see whether it holds." : " Easing off.";
    return line;
}

} // namespace quorvane
