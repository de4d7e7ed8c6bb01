#pragma once
// Starting programs from the tests: each is waited for, and killed when it overruns.

#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

struct ChildResult {
    int exit_code = -1;
    std::string output;
    std::string errors;
};

// Runs program with the arguments and this process's environment; nothing when it did not start.
std::optional<ChildResult> run_child(const std::string &program,
                                     const std::vector<std::string> &arguments);

unsigned long current_process_id();

} // namespace quorvane::testing
