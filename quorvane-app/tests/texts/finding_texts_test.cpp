/*
 * Checks the wording layer between classifications and what the user reads. verdicts_to_findings
 * turns each Verdict into a Finding, in input order. The Finding takes a title chosen by kind, the
 * severity's enum name, the detail and basis copied, the cause label passed through, and an action
 * sentence chosen by Advice. cause_sentence picks a sentence from a cause kind and index, and
 * stray codes still give one. reason_line builds the status reason from the shown and the
 * candidate classification and whether the window is full. The helpers build classifications and
 * verdicts with fixed detail and basis text.
 */
#include "texts/finding_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

Classification pressure(Tier tier, Resource resource) {
    // The resource enum is stored as its byte index, with cause_pressure as the kind.
    return {tier, cause_pressure, static_cast<std::uint8_t>(resource)};
}

Classification by_finding(Tier tier, FindingKind kind) {
    return {tier, cause_finding, static_cast<std::uint8_t>(kind)};
}

constexpr Classification no_cause{Tier::Easy, cause_none, 0};

Verdict verdict(FindingKind kind, Severity severity, std::optional<std::string> label,
                Advice advice) {
    Verdict v;
    // The same detail and basis on every verdict, so only kind, severity, label and advice vary
    // between cases.
    v.finding = {"detail of it", "basis of it", severity, kind};
    v.cause_label = std::move(label);
    // A cause target is set only when a label is given, so a verdict without a label has neither.
    if (v.cause_label) {
        v.cause_target = cause_target::BackgroundTask{};
    }
    v.advice = advice;
    return v;
}

TEST(VerdictsToFindings, EmptyListGivesNoFindings) {
    EXPECT_TRUE(verdicts_to_findings({}).empty());
}

TEST(VerdictsToFindings, WordsEachVerdictInOrder) {
    const std::vector<Verdict> verdicts = {
        verdict(FindingKind::PowerBelowFloor, Severity::Degraded,
                "The power being supplied to this machine", Advice::CheckCharger),
        verdict(FindingKind::ClockBelowBase, Severity::OutOfSpec, std::nullopt, Advice::None),
        verdict(FindingKind::NearTjMax, Severity::Degraded, "fan", Advice::CheckVents),
    };
    // Field order is title, severity, detail, basis, cause label, action; the second verdict has
    // no label and Advice::None, so its last two fields are empty.
    const std::vector<Finding> expected = {
        {"Not getting the power it is rated for", "Degraded", "detail of it", "basis of it",
         "The power being supplied to this machine",
         "Check the charger. An underpowered supply limits how hard the processor may work."},
        {"Running below the promised speed", "OutOfSpec", "detail of it", "basis of it",
         std::nullopt, std::nullopt},
        {"Close to the temperature limit", "Degraded", "detail of it", "basis of it", "fan",
         "Check the vents are clear and the fans are not blocked."},
    };
    EXPECT_EQ(verdicts_to_findings(verdicts), expected);
}

TEST(VerdictsToFindings, TitlesAndActionsWordForWord) {
    const std::vector<std::pair<FindingKind, std::string>> titles = {
        {FindingKind::ClockBelowBase, "Running below the promised speed"},
        {FindingKind::ThrottleSignal, "The processor is holding itself back"},
        {FindingKind::PowerAboveCeiling, "Power draw outside its rated range"},
        {FindingKind::PowerBelowFloor, "Not getting the power it is rated for"},
        {FindingKind::NearTjMax, "Close to the temperature limit"},
    };
    for (const auto &[kind, title] : titles) {
        const std::vector<Verdict> one = {verdict(kind, Severity::Ok, std::nullopt, Advice::None)};
        // Each severity is written as its enum name, so Severity::Ok gives "Ok".
        EXPECT_EQ(verdicts_to_findings(one).at(0).kind, title);
        EXPECT_EQ(verdicts_to_findings(one).at(0).severity, "Ok");
    }
    const std::vector<std::pair<Advice, std::optional<std::string>>> actions = {
        {Advice::CloseIt, "Close it if you are not using it."},
        {Advice::LimitDockerMemory,
         "Give it less memory in Docker Desktop settings, or in .wslconfig."},
        {Advice::AddExclusion,
         "Add your project folder to its exclusion list so it stops scanning it."},
        {Advice::PauseIt, "Pause it until you have finished what you are doing."},
        {Advice::CheckCharger,
         "Check the charger. An underpowered supply limits how hard the processor may work."},
        {Advice::CheckVents, "Check the vents are clear and the fans are not blocked."},
        {Advice::None, std::nullopt},
        {static_cast<Advice>(6), std::nullopt},
    };
    for (const auto &[advice, action] : actions) {
        const std::vector<Verdict> one = {
            verdict(FindingKind::NearTjMax, Severity::Degraded, "x", advice)};
        EXPECT_EQ(verdicts_to_findings(one).at(0).action, action);
    }
}

TEST(CauseSentence, EveryCauseWordForWord) {
    struct Case {
        std::uint8_t kind;
        std::uint8_t index;
        std::string sentence;
    };
    // The index is ignored for cause_none, as 0 and 3 give the same sentence. Finding sentences
    // line up with the finding titles, and pressure indices run cpu, memory, disk.
    const std::vector<Case> cases = {
        {cause_none, 0, "Nothing is waiting for a resource."},
        {cause_none, 3, "Nothing is waiting for a resource."},
        {cause_finding, 0, "Running slower than the manufacturer promises."},
        {cause_finding, 1, "The processor is holding itself back."},
        {cause_finding, 2, "Power draw outside its rated range."},
        {cause_finding, 3, "The machine is not getting the power it is rated for."},
        {cause_finding, 4, "Close to the temperature limit."},
        {cause_pressure, 0, "Work is queueing for a free processor."},
        {cause_pressure, 1, "Work is stopping to fetch memory from disk."},
        {cause_pressure, 2, "Work is waiting on the disk."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cause_sentence(c.kind, c.index), c.sentence);
    }
}

TEST(CauseSentence, StrayCodesStillGiveASentence) {
    for (const auto &[kind, index] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
             {cause_finding, 5}, {cause_pressure, 3}, {7, 255}}) {
        const std::string sentence = cause_sentence(kind, index);
        ASSERT_FALSE(sentence.empty());
        EXPECT_EQ(sentence.back(), '.');
    }
}

TEST(ReasonLine, ExamplesOfTheRules) {
    struct Case {
        std::string name;
        Classification shown;
        Classification candidate;
        bool window_full;
        std::string line;
    };
    // "Starting up." appears only while both sides have no cause and the window is not full. When
    // the candidate's tier rises above the shown tier, the line names the candidate's cause and
    // adds "Watching to see whether it holds.". When it falls, the line names the candidate's
    // cause and adds "Easing off.". At an equal tier, a shown finding gives an empty line and a
    // shown pressure names the shown cause alone, whatever the candidate is.
    const std::vector<Case> cases = {
        {"start-up before the window fills", no_cause, no_cause, false, "Starting up."},
        {"quiet once the window is full", no_cause, no_cause, true,
         "Nothing is waiting for a resource."},
        {"a cause ends the start-up note", no_cause, pressure(Tier::Braced, Resource::Memory),
         false, "Work is stopping to fetch memory from disk. Watching to see whether it holds."},
        {"shown cause ends the start-up note", pressure(Tier::Braced, Resource::Cpu), no_cause,
         false, "Nothing is waiting for a resource. Easing off."},
        {"fall on the same cause", pressure(Tier::Strained, Resource::Cpu),
         pressure(Tier::Braced, Resource::Cpu), true,
         "Work is queueing for a free processor. Easing off."},
        {"fall to no cause", pressure(Tier::Braced, Resource::Disk), no_cause, true,
         "Nothing is waiting for a resource. Easing off."},
        {"settled on a finding says nothing", by_finding(Tier::Braced, FindingKind::NearTjMax),
         by_finding(Tier::Braced, FindingKind::NearTjMax), true, ""},
        {"settled tier, finding shown, pressure candidate",
         by_finding(Tier::Braced, FindingKind::NearTjMax), pressure(Tier::Braced, Resource::Cpu),
         true, ""},
        {"rise between findings", by_finding(Tier::Braced, FindingKind::ClockBelowBase),
         by_finding(Tier::Strained, FindingKind::ThrottleSignal), true,
         "The processor is holding itself back. Watching to see whether it holds."},
        {"settled on pressure", pressure(Tier::Braced, Resource::Disk),
         pressure(Tier::Braced, Resource::Disk), true, "Work is waiting on the disk."},
        {"settled tier names the shown cause", pressure(Tier::Braced, Resource::Disk),
         pressure(Tier::Braced, Resource::Memory), true, "Work is waiting on the disk."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reason_line(c.shown, c.candidate, c.window_full), c.line) << c.name;
    }
}

} // namespace
} // namespace quorvane
