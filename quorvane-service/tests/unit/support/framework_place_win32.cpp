#include "support/test_environment.hpp"

namespace quorvane::testing {

// The test prefix's Program Files is the tests' own.
bool framework_place_ready() { return true; }

std::string framework_place_absence() { return {}; }

std::optional<std::string> published_record_absence() { return std::nullopt; }

} // namespace quorvane::testing
