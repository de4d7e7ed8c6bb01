#pragma once
// A thread with a stack of a given size, run to its end.

#include <cstddef>
#include <functional>

namespace quorvane {

// Runs body on a new thread with a stack of stack_bytes and waits for it; false when the thread
// cannot be created (body has not run then).
bool run_on_sized_thread(std::size_t stack_bytes, std::function<void()> body);

} // namespace quorvane
