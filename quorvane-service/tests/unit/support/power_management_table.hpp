#pragma once
// A power-management table as the module returns it: 1024 u64 words, two f32 entries each.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace quorvane::testing {

inline std::vector<std::uint64_t>
power_management_table(std::initializer_list<std::pair<std::size_t, float>> entries) {
    std::vector<std::uint64_t> table(1024, 0);
    for (const auto &[entry, value] : entries) {
        const auto bits = static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value));
        table[entry / 2] |= entry % 2 == 0 ? bits : bits << 32U;
    }
    return table;
}

} // namespace quorvane::testing
