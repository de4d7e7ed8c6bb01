#pragma once
// The container list that the Docker-polling thread keeps current and the sampling thread copies.

#include <memory>
#include <vector>

#include "analysis_records.hpp"
#include "poisonable_mutex.hpp"

namespace quorvane {

using SharedContainers = PoisonableMutex<std::vector<Container>>;

} // namespace quorvane
