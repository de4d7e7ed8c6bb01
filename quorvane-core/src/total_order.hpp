#pragma once
// Highest-first stable orders by a measured figure, floating-point figures under the IEEE 754
// total order (-0.0 below +0.0, a positive NaN above every number, a negative NaN below).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvane {

// A key whose integer order is the IEEE 754 total order of the value.
constexpr std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    // Negative values have their magnitude bits flipped so larger magnitudes sort lower.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Sorts items highest first by key(item); equal keys keep their order. Ties are broken by the
// original position rather than with std::stable_sort, whose temporary buffer is a deprecated
// facility that clang rejects under -Werror with this standard library.
template <typename T, typename Key> void sort_highest_first(std::vector<T> &items, Key key) {
    using KeyType = std::invoke_result_t<Key &, const T &>;
    std::vector<std::pair<KeyType, std::size_t>> order;
    order.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        order.emplace_back(std::invoke(key, items[i]), i);
    }
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto &entry : order) {
        sorted.push_back(std::move(items[entry.second]));
    }
    items = std::move(sorted);
}

} // namespace quorvane
