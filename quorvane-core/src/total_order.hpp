#pragma once
// Highest-first stable orders by a measured figure, floating-point figures under the IEEE 754
// total order (-0.0 below +0.0, a positive NaN above every number, a negative NaN below).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorvane {

// A key whose integer order is the IEEE 754 total order of the value.
constexpr std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    // Negative values have their magnitude bits flipped so larger magnitudes sort lower.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Sorts items highest first by key(item); equal keys keep their order.
template <typename T, typename Key> void sort_highest_first(std::vector<T> &items, Key key) {
    std::stable_sort(items.begin(), items.end(), [&key](const T &a, const T &b) {
        return std::invoke(key, a) > std::invoke(key, b);
    });
}

} // namespace quorvane
