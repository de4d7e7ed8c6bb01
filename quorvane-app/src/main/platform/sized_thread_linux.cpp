/*
 * Runs a function on a pthread whose stack size is set explicitly, then joins it, so the caller
 * blocks until the body returns.
 */
#include "platform/sized_thread.hpp"

#include <pthread.h>

namespace quorvane {
namespace {

void *run_body(void *body) {
    (*static_cast<std::function<void()> *>(body))();
    return nullptr;
}

} // namespace

bool run_on_sized_thread(std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_t thread;
    // A size that pthread_attr_setstacksize rejects also gives false, and no thread is made. The
    // thread gets body's address; it stays valid because the join comes before this frame ends.
    const bool created = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                         pthread_create(&thread, &attributes, run_body, &body) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        return false;
    }
    pthread_join(thread, nullptr);
    return true;
}

} // namespace quorvane
