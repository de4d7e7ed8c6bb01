/*
 * Linux side of the calls carried to the event-loop thread. The loop thread's id and two flags are
 * kept in file-scope state, and each call is handed to GLib's default main context as a heap-held
 * closure, which run_call invokes once and drop_call deletes.
 */
#include "main_thread.hpp"

#include <atomic>
#include <thread>

#include <glib.h>

namespace quorvane::shell {
namespace {

std::atomic<bool> main_marked{false};
std::atomic<bool> ended{false};
std::thread::id main_id;

gboolean run_call(gpointer data) {
    (*static_cast<std::function<void()> *>(data))();
    return G_SOURCE_REMOVE;
}

void drop_call(gpointer data) { delete static_cast<std::function<void()> *>(data); }

} // namespace

void mark_main_thread() {
    main_id = std::this_thread::get_id();
    main_marked.store(true);
}

void mark_loop_ended() { ended.store(true); }

bool loop_ended() { return ended.load(); }

bool on_event_loop_thread() { return !main_marked.load() || std::this_thread::get_id() == main_id; }

void post_to_main(std::function<void()> call) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_call,
                               new std::function<void()>(std::move(call)), drop_call);
}

} // namespace quorvane::shell
