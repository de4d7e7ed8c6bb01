#pragma once
// Expected call logs built from parts.

#include <initializer_list>
#include <string>
#include <vector>

namespace quorvane::testing {

// The lines of every part, in order.
inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace quorvane::testing
