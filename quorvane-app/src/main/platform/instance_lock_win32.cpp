#include "platform/instance_lock.hpp"

#include <windows.h>

#include <sddl.h>

#include <vector>

#include "handles/handle_traits_win32.hpp"
#include "text/wide_text.hpp"

namespace quorvane {

struct InstanceLock::Handles {
    UniqueKernelHandle mutex;
    UniqueKernelHandle show_event;
    UniqueKernelHandle answer_event;
    // The holder's process id, for the launch that lets it take the foreground.
    UniqueKernelHandle holder;
    // Set once, never reset: ends every wait.
    UniqueKernelHandle waits_ended;
};

namespace {

// This user's SID as text ("S-1-5-21-..."), empty when it cannot be read.
std::wstring user_sid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return {};
    }
    const UniqueKernelHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    LPWSTR text = nullptr;
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
        return {};
    }
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

// Names in the session's own namespace, one set per user: another user of the session has names
// of their own and cannot make ours before us.
std::wstring object_name(const InstancePlace &place, std::string_view role,
                         const std::wstring &sid) {
    return widen_utf8("Local\\" + place.name + "." + std::string(role) + "-") + sid;
}

// Keeps the object just created and tells whether this call made it: one that existed already,
// or that this user may not open, is someone else's.
bool made_here(HANDLE created, UniqueKernelHandle &kept) {
    const DWORD error = GetLastError();
    kept.reset(created);
    return created != nullptr && error != ERROR_ALREADY_EXISTS;
}

// Made only once the mutex is ours, so a holder's names are all its own.
bool make_channel(InstanceLock::Handles &handles, const InstancePlace &place,
                  const std::wstring &sid) {
    if (!made_here(CreateEventW(nullptr, FALSE, FALSE, object_name(place, "show", sid).c_str()),
                   handles.show_event) ||
        !made_here(CreateEventW(nullptr, FALSE, FALSE, object_name(place, "shown", sid).c_str()),
                   handles.answer_event) ||
        !made_here(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(DWORD), object_name(place, "holder", sid).c_str()),
                   handles.holder)) {
        return false;
    }
    void *view = MapViewOfFile(handles.holder.get(), FILE_MAP_WRITE, 0, 0, sizeof(DWORD));
    if (view == nullptr) {
        return false;
    }
    const DWORD id = GetCurrentProcessId();
    CopyMemory(view, &id, sizeof id);
    UnmapViewOfFile(view);
    return true;
}

// The process id that the holder published, or nothing.
std::optional<DWORD> holder_id(const InstancePlace &place, const std::wstring &sid) {
    const UniqueKernelHandle mapping(
        OpenFileMappingW(FILE_MAP_READ, FALSE, object_name(place, "holder", sid).c_str()));
    if (!mapping) {
        return std::nullopt;
    }
    const void *view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(DWORD));
    if (view == nullptr) {
        return std::nullopt;
    }
    DWORD id = 0;
    CopyMemory(&id, view, sizeof id);
    UnmapViewOfFile(view);
    return id;
}

} // namespace

void InstanceLock::HandlesDeleter::operator()(Handles *handles) const noexcept { delete handles; }

bool InstanceLock::next_request() {
    const HANDLE watched[] = {handles_->show_event.get(), handles_->waits_ended.get()};
    // With both set the lower index, the request, is told first: the shared half checks again
    // for the end.
    return WaitForMultipleObjects(2, watched, FALSE, INFINITE) == WAIT_OBJECT_0;
}

bool InstanceLock::waits_ended() const {
    return WaitForSingleObject(handles_->waits_ended.get(), 0) == WAIT_OBJECT_0;
}

void InstanceLock::answer_request() { SetEvent(handles_->answer_event.get()); }

void InstanceLock::end_waits() { SetEvent(handles_->waits_ended.get()); }

void InstanceLock::release() {
    handles_->show_event.reset();
    handles_->answer_event.reset();
    handles_->holder.reset();
    handles_->mutex.reset();
}

InstancePlace session_instance_place() {
    return InstancePlace{.name = "quorvane-app", .folder = {}};
}

std::expected<std::optional<InstanceLock>, InstanceError>
try_lock_instance(const InstancePlace &place) {
    const std::wstring sid = user_sid();
    if (sid.empty()) {
        return std::unexpected(InstanceError::UserUnknown);
    }
    std::unique_ptr<InstanceLock::Handles, InstanceLock::HandlesDeleter> handles(
        new InstanceLock::Handles());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, object_name(place, "lock", sid).c_str());
    const DWORD mutex_error = GetLastError();
    handles->mutex.reset(mutex);
    // An object that this user may not open was made by another copy (an elevated one).
    if (mutex_error == ERROR_ALREADY_EXISTS || mutex_error == ERROR_ACCESS_DENIED) {
        return std::optional<InstanceLock>();
    }
    // The name is another program's object of another kind (an event, a semaphore).
    if (!handles->mutex && mutex_error == ERROR_INVALID_HANDLE) {
        return std::unexpected(InstanceError::LockNameTaken);
    }
    if (!handles->mutex) {
        return std::unexpected(InstanceError::Unavailable);
    }
    // The mutex goes with the handles: the names stay free for a later launch to try.
    if (!make_channel(*handles, place, sid)) {
        return std::unexpected(InstanceError::NamesTaken);
    }
    handles->waits_ended.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!handles->waits_ended) {
        return std::unexpected(InstanceError::Unavailable);
    }
    return std::optional<InstanceLock>(InstanceLock(std::move(handles)));
}

bool request_show(const InstancePlace &place, std::chrono::milliseconds limit) {
    const std::wstring sid = user_sid();
    const UniqueKernelHandle show(
        OpenEventW(EVENT_MODIFY_STATE, FALSE, object_name(place, "show", sid).c_str()));
    const UniqueKernelHandle answer(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE,
                                               object_name(place, "shown", sid).c_str()));
    const auto holder = holder_id(place, sid);
    if (sid.empty() || !show || !answer || !holder) {
        return false;
    }
    // This launch was started by the user and may bring a window to the front; the running copy,
    // in the background, may not unless this one lets it: that copy alone.
    AllowSetForegroundWindow(*holder);
    // An answer left from a launch that gave up waiting is not this one's.
    ResetEvent(answer.get());
    if (!SetEvent(show.get())) {
        return false;
    }
    return WaitForSingleObject(answer.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

} // namespace quorvane
