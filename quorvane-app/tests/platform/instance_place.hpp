#pragma once
// A place of the instance lock for one test: a name that no other test process uses and a new
// folder that only this user may use (the Linux backend's runtime folder), removed afterwards.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/instance_lock.hpp"

namespace quorvane::testing {

class InstancePlaceForTest {
  public:
    InstancePlaceForTest() {
        std::random_device random;
        place_.name = "qv-instance-" + std::to_string(random());
        place_.folder = std::filesystem::temp_directory_path() / place_.name;
        std::filesystem::create_directory(place_.folder);
        std::filesystem::permissions(place_.folder, std::filesystem::perms::owner_all);
    }
    ~InstancePlaceForTest() {
        std::error_code ignored;
        std::filesystem::remove_all(place_.folder, ignored);
    }
    InstancePlaceForTest(const InstancePlaceForTest &) = delete;
    InstancePlaceForTest &operator=(const InstancePlaceForTest &) = delete;

    const InstancePlace &place() const { return place_; }

  private:
    InstancePlace place_;
};

} // namespace quorvane::testing
