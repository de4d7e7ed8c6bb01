/*
 * Lower-cases UTF-8 text by Unicode rules. Input that is all ASCII takes a plain byte loop.
 * Anything else is decoded to code points, each code point is mapped through the generated tables,
 * and the result is encoded back. The capital sigma is tested first, then the multi-code-point
 * specials, then the simple runs, so a code point found in more than one place takes the first
 * match. The cased and case-ignorable range tables serve only the final-sigma context test.
 */
#include "text/lower_case.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "text/lower_case_table.hpp"
#include "text/utf8.hpp"

namespace quorvane::text {
namespace {

constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t small_sigma = 0x03C3;
constexpr char32_t final_sigma = 0x03C2;

std::vector<char32_t> decode(std::string_view bytes) {
    std::vector<char32_t> out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = decode_utf8_step(bytes, i);
        out.push_back(step.code_point);
        i += step.length;
    }
    return out;
}

bool in_ranges(std::span<const CodeRange> table, char32_t cp) {
    const auto it = std::upper_bound(table.begin(), table.end(), cp,
                                     [](char32_t v, const CodeRange &r) { return v < r.first; });
    return it != table.begin() && cp <= std::prev(it)->last;
}

bool is_cased(char32_t cp) { return in_ranges({cased_ranges, cased_ranges_size}, cp); }

bool is_case_ignorable(char32_t cp) {
    return in_ranges({case_ignorable_ranges, case_ignorable_ranges_size}, cp);
}

char32_t simple_lower(char32_t cp) {
    const std::span<const LowerRun> runs{lower_runs, lower_runs_size};
    const auto it = std::upper_bound(runs.begin(), runs.end(), cp,
                                     [](char32_t v, const LowerRun &r) { return v < r.first; });
    if (it == runs.begin()) {
        return cp;
    }
    const LowerRun &run = *std::prev(it);
    // A run covers only every stride-th code point from first. E.g. with first 0x100 and stride 2,
    // 0x101 leaves remainder 1 and maps to itself.
    if (cp > run.last || (cp - run.first) % run.stride != 0) {
        return cp;
    }
    // The sum is taken in 64 bits because delta can be negative.
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run.delta);
}

const LowerSpecial *special_lower(char32_t cp) {
    const std::span<const LowerSpecial> specials{lower_specials, lower_specials_size};
    // A linear scan, run for every non-ASCII code point that is not a capital sigma.
    const auto it = std::find_if(specials.begin(), specials.end(),
                                 [cp](const LowerSpecial &s) { return s.code_point == cp; });
    return it == specials.end() ? nullptr : &*it;
}

// A capital sigma is final when a cased letter comes before it and none after it, with
// case-ignorable characters skipped on both sides.
bool ends_word(const std::vector<char32_t> &text, std::size_t at) {
    std::size_t before = at;
    while (before > 0 && is_case_ignorable(text[before - 1])) {
        --before;
    }
    if (before == 0 || !is_cased(text[before - 1])) {
        return false;
    }
    std::size_t after = at + 1;
    while (after < text.size() && is_case_ignorable(text[after])) {
        ++after;
    }
    // The end of the text counts as no cased letter after. E.g. in "ΟΔΟΣ" the last Σ has the cased
    // Ο before it and nothing after it, so it becomes ς.
    return after == text.size() || !is_cased(text[after]);
}

} // namespace

std::string lower_case(std::string_view utf8) {
    // Most names are ASCII, whose full lower case is A-Z to a-z and nothing else: no table.
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(utf8);
        for (char &c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    // Invalid bytes decode to U+FFFD, and the loop below writes that back as its UTF-8 form.
    const std::vector<char32_t> text = decode(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t cp = text[i];
        if (cp == capital_sigma) {
            append_utf8(out, ends_word(text, i) ? final_sigma : small_sigma);
        } else if (const LowerSpecial *special = special_lower(cp)) {
            // Only the first length entries of lower hold the mapping.
            for (std::uint8_t k = 0; k < special->length; ++k) {
                append_utf8(out, special->lower[k]);
            }
        } else {
            append_utf8(out, simple_lower(cp));
        }
    }
    return out;
}

} // namespace quorvane::text
