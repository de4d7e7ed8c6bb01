#include "platform/instance_lock.hpp"

#include <windows.h>

#include "handles/handle_traits_win32.hpp"
#include "text/wide_text.hpp"

namespace quorvane {

struct InstanceLock::Handles {
    UniqueKernelHandle mutex;
    UniqueKernelHandle show_event;
    // Set once, never reset: ends every wait.
    UniqueKernelHandle waits_ended;
};

namespace {

// Names in the session's own namespace: one per logged-on user's session.
std::wstring object_name(const InstancePlace &place, std::string_view role) {
    return widen_utf8("Local\\" + place.name + "." + std::string(role));
}

} // namespace

void InstanceLock::HandlesDeleter::operator()(Handles *handles) const noexcept { delete handles; }

bool InstanceLock::wait_for_show_request() {
    const HANDLE watched[] = {handles_->show_event.get(), handles_->waits_ended.get()};
    // With both set the lower index, the request, is told first: checked again for the end.
    return WaitForMultipleObjects(2, watched, FALSE, INFINITE) == WAIT_OBJECT_0 &&
           WaitForSingleObject(handles_->waits_ended.get(), 0) != WAIT_OBJECT_0;
}

void InstanceLock::end_waits() { SetEvent(handles_->waits_ended.get()); }

InstancePlace session_instance_place() {
    return InstancePlace{.name = "quorvane-app", .folder = {}};
}

std::expected<std::optional<InstanceLock>, InstanceError>
try_lock_instance(const InstancePlace &place) {
    std::unique_ptr<InstanceLock::Handles, InstanceLock::HandlesDeleter> handles(
        new InstanceLock::Handles());
    // The event comes first: whoever finds the mutex there finds the event there too. Another
    // launch may have opened it already, to ask for the window.
    const std::wstring event_name = object_name(place, "show");
    SetLastError(ERROR_SUCCESS);
    handles->show_event.reset(CreateEventW(nullptr, FALSE, FALSE, event_name.c_str()));
    const DWORD event_error = GetLastError();
    const std::wstring mutex_name = object_name(place, "lock");
    SetLastError(ERROR_SUCCESS);
    handles->mutex.reset(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    const DWORD mutex_error = GetLastError();
    // An object that this user may not open was made by another copy (an elevated one).
    if (mutex_error == ERROR_ALREADY_EXISTS || mutex_error == ERROR_ACCESS_DENIED ||
        event_error == ERROR_ACCESS_DENIED) {
        return std::optional<InstanceLock>();
    }
    handles->waits_ended.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!handles->show_event || !handles->mutex || !handles->waits_ended) {
        return std::unexpected(InstanceError::Unavailable);
    }
    return std::optional<InstanceLock>(InstanceLock(std::move(handles)));
}

bool request_show(const InstancePlace &place) {
    const std::wstring event_name = object_name(place, "show");
    const UniqueKernelHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name.c_str()));
    if (!event) {
        return false;
    }
    // This launch was started by the user and may bring a window to the front; the first copy,
    // which runs in the background, may not unless this one lets it.
    AllowSetForegroundWindow(ASFW_ANY);
    return SetEvent(event.get()) != FALSE;
}

} // namespace quorvane
