#include "text/lower_case.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "text/lower_case_table.hpp"

namespace quorvane::text {
namespace {

constexpr char32_t replacement = 0xFFFD;
constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t small_sigma = 0x03C3;
constexpr char32_t final_sigma = 0x03C2;

// Decodes one code point at bytes[i], advancing i; an invalid sequence yields U+FFFD and
// consumes its longest valid prefix (at least one byte).
char32_t decode_one(std::string_view bytes, std::size_t &i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        ++i;
        return replacement;
    }
    ++i;
    for (std::size_t k = 1; k < length; ++k) {
        if (i >= bytes.size()) {
            return replacement;
        }
        const auto next = static_cast<unsigned char>(bytes[i]);
        if (next < low || next > high) {
            return replacement;
        }
        value = (value << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
        ++i;
    }
    return value;
}

std::vector<char32_t> decode(std::string_view bytes) {
    std::vector<char32_t> out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        out.push_back(decode_one(bytes, i));
    }
    return out;
}

void encode(char32_t cp, std::string &out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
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
    if (cp > run.last || (cp - run.first) % run.stride != 0) {
        return cp;
    }
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run.delta);
}

const LowerSpecial *special_lower(char32_t cp) {
    const std::span<const LowerSpecial> specials{lower_specials, lower_specials_size};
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
    return after == text.size() || !is_cased(text[after]);
}

} // namespace

std::string lower_case(std::string_view utf8) {
    const std::vector<char32_t> text = decode(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t cp = text[i];
        if (cp == capital_sigma) {
            encode(ends_word(text, i) ? final_sigma : small_sigma, out);
        } else if (const LowerSpecial *special = special_lower(cp)) {
            for (std::uint8_t k = 0; k < special->length; ++k) {
                encode(special->lower[k], out);
            }
        } else {
            encode(simple_lower(cp), out);
        }
    }
    return out;
}

} // namespace quorvane::text
