#pragma once
// Starting the small programs built next to the test executable.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::testing {

// Full path of a program built beside the test executable (".exe" is added on Windows).
std::string test_tool_path(const std::string &name);

// Runs a program with arguments and waits for it; its exit code, or -1 when it did not start or
// was killed.
int run_test_tool(const std::string &name, const std::vector<std::string> &args);

// A name no other test process uses at the same time.
std::string unique_test_name(const std::string &stem);

} // namespace quorvane::testing

namespace quorvane::testing {

// The id of the running test process.
std::uint32_t own_process_id();

} // namespace quorvane::testing
