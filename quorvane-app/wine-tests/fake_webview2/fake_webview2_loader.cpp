// A stand-in for the WebView2 loader, for tests under Wine (which has no WebView2 runtime). It
// exports CreateCoreWebView2EnvironmentWithOptions and hands the program environment, controller
// and webview objects that implement the SDK's interfaces. Completion handlers run later from the
// program's own message loop, as the real runtime's do. Once the program navigates, a fake page
// plays the test's script (see fake_page.hpp) and everything the program does in answer goes to
// the record. Methods that the program has no reason to call answer E_NOTIMPL.

#include <windows.h>

#include <WebView2.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "com_object.hpp"
#include "fake_page.hpp"

namespace quorvane::fake_webview2 {
namespace {

// Each is built at compile time by guid() and given to a ComObject base as the identifier of its
// interface. Settings also compares requests against the earlier settings identifiers.
constexpr GUID iid_environment = guid("b96d755e-0319-4e92-a296-23436f46a1fc");
constexpr GUID iid_controller = guid("4d00c0d1-9434-4eb6-8078-8697a560334f");
constexpr GUID iid_webview = guid("76eceacb-0462-4d94-ac83-423a6793775e");
constexpr GUID iid_settings = guid("e562e4f0-d7fa-43ac-8d71-c05150499f00");
constexpr GUID iid_settings2 = guid("ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
constexpr GUID iid_settings3 = guid("fdb5ab74-af33-4854-84f0-0a631deb5eba");
constexpr GUID iid_settings4 = guid("cb56846c-4168-4d53-b04f-03b6d6796ff2");
constexpr GUID iid_settings5 = guid("183e7052-1d03-43a0-ab99-98e043b66b39");
constexpr GUID iid_settings6 = guid("11cb3acd-9bc8-43b8-83bf-f40753714f87");
constexpr GUID iid_resource_args = guid("453e667f-12c7-49d4-be6d-ddbe7956f57a");
constexpr GUID iid_request = guid("97055cd4-512c-4264-8b5f-e3f446cea6a5");
constexpr GUID iid_response = guid("aafcc94f-fa27-48fd-97df-830ef75aaec9");
constexpr GUID iid_request_headers = guid("e86cac0e-5523-465c-b536-8fb9fc8c8c60");
constexpr GUID iid_response_headers = guid("03c5ff5a-9b45-4a88-881c-89a9f328619c");
constexpr GUID iid_message_args = guid("0f99a40c-e962-4207-9e92-e3d542eff849");
constexpr GUID iid_navigation_args = guid("5b495469-e119-438a-9b18-7604f25f2e49");
constexpr GUID iid_new_window_args = guid("34acb11c-fc37-4418-9132-f9c21d1eafb9");
constexpr GUID iid_deferral = guid("c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
constexpr GUID iid_process_failed_args = guid("8155a9a4-1474-4a86-8cae-151b0fa6b8ca");

// How late an answer of the "-late" faults comes: alone within the program's deadline for a
// start, both together beyond it.
constexpr UINT late_answer_ms = 20000;
// How often the page looks for new script lines.
constexpr UINT script_poll_ms = 50;
// How much of a served body the record carries: its start as text (where a byte that is not
// UTF-8 becomes U+FFFD) and its first bytes in hexadecimal, for binary bodies.
constexpr std::size_t body_head_bytes = 512;
// Eight bytes give the 16 hexadecimal digits of body_start_hex.
constexpr std::size_t body_start_bytes = 8;

// --- Work for the program's own message loop ---------------------------------------------------

std::deque<std::function<void()>> &pending() {
    // One queue for the thread: later() fills it and run_pending drains it.
    static std::deque<std::function<void()>> queue;
    return queue;
}

// Kills its own timer first, so each timer fires once. The loop checks for emptiness after every
// call, so calls that use later() themselves run in the same pass; the timers they set then fire
// on an empty queue and only kill themselves. Each call is moved out and popped before it runs, so
// a call that pushes onto the queue leaves no reference dangling.
void CALLBACK run_pending(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    while (!pending().empty()) {
        auto call = std::move(pending().front());
        pending().pop_front();
        call();
    }
}

// Runs the call from the message loop of this thread, after the caller has returned.
void later(std::function<void()> call) {
    // SetTimer with no window makes a new timer each time. Its callback runs only when the
    // program's message loop dispatches WM_TIMER, and a zero interval is raised to the system's
    // minimum. So a completion handler never runs inside the call that scheduled it.
    pending().push_back(std::move(call));
    SetTimer(nullptr, 0, 0, run_pending);
}

// Calls waiting for after(), keyed by the timer identifier that SetTimer returned.
std::map<UINT_PTR, std::function<void()>> &delayed() {
    static std::map<UINT_PTR, std::function<void()>> calls;
    return calls;
}

// One-shot: the timer dies before the call runs. The entry is moved out and erased first, so a
// call that schedules another after() can change the map freely.
void CALLBACK run_delayed(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    const auto found = delayed().find(timer);
    if (found == delayed().end()) {
        return;
    }
    auto call = std::move(found->second);
    delayed().erase(found);
    call();
}

// Runs the call from the message loop of this thread once milliseconds have passed.
void after(UINT milliseconds, std::function<void()> call) {
    // Storing the call after SetTimer is enough, because the callback can only run later from this
    // thread's message loop. When SetTimer fails the call is dropped and never runs.
    if (const UINT_PTR timer = SetTimer(nullptr, 0, milliseconds, run_delayed); timer != 0) {
        delayed()[timer] = std::move(call);
    }
}

// What the runtime as a whole has been through, for the modes and the record at unloading.
struct RuntimeHistory {
    // Counted only for environments that go on to completion, after the refusal and silent checks.
    int environments_created = 0;
    // Raised in Webview's constructor and lowered in its destructor; DllMain reports what is left.
    int webviews_alive = 0;
    // Read by the no-restart check: one browser failure anywhere in the process refuses every
    // later environment.
    int browser_failures = 0;
    // controllers_created minus controllers_closed gives the open controllers in the unloading
    // record.
    int controllers_created = 0;
    int controllers_closed = 0;
    // Creations of the environment still to be refused since the browser process last ended.
    int restarts_to_refuse = 0;
    // With "tray-refused": until the script's "taskbar-comes".
    bool taskbar_missing = false;
    // The parent of every controller delivered, in order and never removed. change_dpi uses the
    // newest one that still exists, and DllMain counts the living ones.
    std::vector<HWND> parents;
    // The page script's poll timer, set once and killed at unloading.
    UINT_PTR script_timer = 0;
};

// One for the process, made on first use.
RuntimeHistory &history() {
    static RuntimeHistory state;
    return state;
}

// --- The program's notification area -----------------------------------------------------------

using NotifyIcon = BOOL(WINAPI *)(DWORD, PNOTIFYICONDATAW);

// shell32's own Shell_NotifyIconW, stored by redirect_notify_icon. It is null before that, or when
// GetProcAddress finds nothing.
NotifyIcon &system_notify_icon() {
    static NotifyIcon call = nullptr;
    return call;
}

// Stands in for the program's Shell_NotifyIconW: every call fails while the taskbar is missing,
// and goes to the system's afterwards.
BOOL WINAPI notify_icon_stand_in(DWORD message, PNOTIFYICONDATAW data) {
    // While the taskbar is missing, or the system's function is unknown, the call gives FALSE
    // without reaching shell32. Every call is recorded with its message and outcome, so a test
    // sees each of the program's retries.
    const bool reached = !history().taskbar_missing && system_notify_icon() != nullptr;
    const BOOL taken = reached ? system_notify_icon()(message, data) : FALSE;
    record({{"event", "notify-icon"},
            {"message", message},
            {"reached", reached},
            {"taken", taken != FALSE}});
    return taken;
}

// Looks at the name-table entry beside an address slot. An import by ordinal has no name and gives
// false; otherwise AddressOfData is the offset, from the module's base, of a hint and name record.
// A missing name table also gives false, and the address test in redirect_notify_icon decides
// instead.
bool import_names(const BYTE *base, const IMAGE_THUNK_DATA *name_thunk, const char *wanted) {
    if (name_thunk == nullptr || IMAGE_SNAP_BY_ORDINAL(name_thunk->u1.Ordinal)) {
        return false;
    }
    const auto *named =
        reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + name_thunk->u1.AddressOfData);
    return lstrcmpA(reinterpret_cast<const char *>(named->Name), wanted) == 0;
}

// Points the program's import of shell32's Shell_NotifyIconW at the stand-in; whether it did.
bool redirect_notify_icon() {
    // Only the executable's own import table is patched; imports of other modules in the process
    // still reach shell32 directly. shell32 must already be loaded for the lookup to succeed.
    auto *base = reinterpret_cast<BYTE *>(GetModuleHandleW(nullptr));
    HMODULE shell = GetModuleHandleW(L"shell32.dll");
    if (base == nullptr || shell == nullptr) {
        return false;
    }
    system_notify_icon() = reinterpret_cast<NotifyIcon>(
        reinterpret_cast<void *>(GetProcAddress(shell, "Shell_NotifyIconW")));
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    // e_lfanew is the offset of the NT headers from the start of the image.
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return false;
    }
    // The descriptors run until one has Name 0; each describes one imported module.
    for (auto *import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
         import->Name != 0; ++import) {
        // Module names in the import table may be in any case, so the compare ignores case.
        if (lstrcmpiA(reinterpret_cast<const char *>(base + import->Name), "shell32.dll") != 0) {
            continue;
        }
        // FirstThunk is the address table the loader filled in, which is the slot to overwrite.
        // OriginalFirstThunk, when not 0, is the name table that runs beside it.
        auto *thunk = reinterpret_cast<IMAGE_THUNK_DATA *>(base + import->FirstThunk);
        const auto *name_thunk =
            import->OriginalFirstThunk == 0
                ? nullptr
                : reinterpret_cast<const IMAGE_THUNK_DATA *>(base + import->OriginalFirstThunk);
        // The address table ends at its zero entry. The name table steps along with it, or stays
        // null when there is none.
        for (; thunk->u1.Function != 0;
             ++thunk, name_thunk = name_thunk ? name_thunk + 1 : nullptr) {
            // A slot is wanted when its name is Shell_NotifyIconW or when it already holds
            // shell32's address.
            const bool wanted =
                import_names(base, name_thunk, "Shell_NotifyIconW") ||
                thunk->u1.Function == reinterpret_cast<ULONG_PTR>(system_notify_icon());
            if (!wanted) {
                continue;
            }
            DWORD protection = 0;
            // The address table may be read-only, so it is made writable, written, and given its
            // old protection back. If that fails, nothing is changed and the result is false.
            if (!VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE,
                                &protection)) {
                return false;
            }
            thunk->u1.Function = reinterpret_cast<ULONG_PTR>(&notify_icon_stand_in);
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, protection, &protection);
            // Only the first matching slot is redirected.
            return true;
        }
    }
    return false;
}

// With "tray-refused", once, before the program makes its tray.
void refuse_the_tray() {
    // done is set only once the fault is present, so the redirection happens at most once per
    // process, however many environments are created. Without the fault, each call reads the fault
    // list again. taskbar_missing is set even when the redirection fails; the record's redirected
    // field then shows false.
    static bool done = false;
    if (done || !fault("tray-refused")) {
        return;
    }
    done = true;
    history().taskbar_missing = true;
    record({{"event", "tray-refused"}, {"redirected", redirect_notify_icon()}});
}

// --- Small pieces ------------------------------------------------------------------------------

HRESULT out_text(LPWSTR *out, std::wstring_view text) {
    // A null out gives E_POINTER. A failed allocation leaves *out null and gives E_OUTOFMEMORY.
    // The caller frees the copy with CoTaskMemFree.
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = task_copy(text);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

template <class T> HRESULT out_value(T *out, T value) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = value;
    return S_OK;
}

// Two lowercase digits per byte, high half first: the bytes 0x01 and 0xAB give "01ab". Going
// through unsigned char keeps bytes above 0x7F from indexing below zero.
std::string hex(std::string_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

// '*' stands for any run of characters, as in the SDK's resource filters.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern.front() == L'*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (wildcard_match(pattern.substr(1), text.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    return !text.empty() && pattern.front() == text.front() &&
           wildcard_match(pattern.substr(1), text.substr(1));
}

// "scheme://host[:port]" of an absolute address.
std::wstring origin_of(std::wstring_view uri) {
    const std::size_t scheme_end = uri.find(L"://");
    if (scheme_end == std::wstring_view::npos) {
        return std::wstring(uri);
    }
    const std::size_t path = uri.find(L'/', scheme_end + 3);
    return std::wstring(uri.substr(0, path));
}

// Tokens are unique across every event, as a test must tell which registration a removal names.
std::int64_t next_token() {
    // Counts from 1 across the process, so no real registration gets 0, the token handed out for
    // events that are never raised.
    static std::int64_t last = 0;
    return ++last;
}

// The handlers registered for one event, in order of registration, each with its token. Every add
// and remove is recorded under the event's name.
template <class Handler> class Handlers {
  public:
    explicit Handlers(const char *event) : event_(event) {}

    // Keeps a reference to the handler until it is removed or the view goes away. Writes the token
    // before recording it.
    HRESULT add(Handler *handler, EventRegistrationToken *token) {
        if (handler == nullptr || token == nullptr) {
            return E_POINTER;
        }
        token->value = next_token();
        entries_.emplace_back(token->value, ComRef<Handler>::share(handler));
        record({{"event", "subscribed"}, {"to", event_}, {"token", token->value}});
        return S_OK;
    }
    // Removes every entry with the token and answers S_OK even for an unknown one. The record's
    // known field tells a test whether the token matched, for example on a second removal.
    HRESULT remove(EventRegistrationToken token) {
        const std::size_t removed =
            std::erase_if(entries_, [&](const auto &entry) { return entry.first == token.value; });
        record({{"event", "unsubscribed"},
                {"to", event_},
                {"token", token.value},
                {"known", removed > 0}});
        return S_OK;
    }
    // Handlers added or removed during a round do not change who is called in it. The copy's
    // references keep a handler that removes itself alive through its own call. Each Invoke's
    // result is ignored.
    template <class... Args> void raise(Args... args) const {
        const auto copy = entries_; // a handler may remove itself
        for (const auto &entry : copy) {
            entry.second->Invoke(args...);
        }
    }

  private:
    // A name that labels this event's records; it is not owned.
    const char *event_;
    std::vector<std::pair<std::int64_t, ComRef<Handler>>> entries_;
};

// An event the program may subscribe to that the fake page never raises.
#define QUORVANE_SILENT_EVENT(Name, Handler)                                                       \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler *handler, EventRegistrationToken *token)          \
        override {                                                                                 \
        if (handler == nullptr || token == nullptr) {                                              \
            return E_POINTER;                                                                      \
        }                                                                                          \
        token->value = 0;                                                                          \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken) override { return S_OK; }

// --- Objects -----------------------------------------------------------------------------------

class Deferral final : public ComObject<ICoreWebView2Deferral, iid_deferral> {
  public:
    explicit Deferral(std::function<void()> on_complete) : on_complete_(std::move(on_complete)) {}
    // std::exchange empties the action before it runs, so a second Complete, even one made from
    // inside the action, gets E_UNEXPECTED.
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (!on_complete_) {
            return E_UNEXPECTED;
        }
        std::exchange(on_complete_, nullptr)();
        return S_OK;
    }

  private:
    std::function<void()> on_complete_;
};

// Every setting the program makes goes to the record. The later interfaces are offered unless a
// fault takes them away (an older runtime), and a fault makes one setting's put_ fail.
class Settings final : public ComObject<ICoreWebView2Settings6, iid_settings6> {
  public:
    // All six settings identifiers resolve to this one object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        const bool older = IsEqualIID(iid, iid_settings) || IsEqualIID(iid, iid_settings2);
        // Each interface holds the ones before it: a runtime without one has none after it.
        const int version = IsEqualIID(iid, iid_settings3)   ? 3
                            : IsEqualIID(iid, iid_settings4) ? 4
                            : IsEqualIID(iid, iid_settings5) ? 5
                            : IsEqualIID(iid, iid_settings6) ? 6
                                                             : 0;
        // With no-settings5, requests for 3 and 4 succeed while 5 and 6 fail; with no-settings6,
        // only 6 fails. The two oldest identifiers are never refused.
        const bool missing = (version >= 3 && fault("no-settings3")) ||
                             (version >= 5 && fault("no-settings5")) ||
                             (version >= 6 && fault("no-settings6"));
        const bool offered = older || (version >= 3 && version < 6);
        if (missing) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // Identifiers up to 5 are answered here with one pointer, which serves for all of them
        // because each interface extends the one before. AddRef counts the reference handed out.
        if (offered) {
            *out = static_cast<ICoreWebView2Settings6 *>(this);
            AddRef();
            return S_OK;
        }
        // Everything else, including the newest identifier that the base was declared with, goes
        // to the ComObject base.
        return ComObject::QueryInterface(iid, out);
    }

// Defines the getter and setter of one BOOL setting, kept in Name_. The stringised name forms the
// fault that makes put_ fail, as in put-fails-IsScriptEnabled, and labels the record. A refused
// put leaves the value unchanged.
#define QUORVANE_FLAG(Name)                                                                        \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL *value) override {                                   \
        return out_value(value, Name##_);                                                          \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                    \
        if (fault("put-fails-" #Name)) {                                                           \
            record({{"event", "setting-refused"}, {"name", #Name}});                               \
            return E_FAIL;                                                                         \
        }                                                                                          \
        Name##_ = value;                                                                           \
        record({{"event", "setting"}, {"name", #Name}, {"value", value != FALSE}});                \
        return S_OK;                                                                               \
    }
    QUORVANE_FLAG(IsScriptEnabled)
    QUORVANE_FLAG(IsWebMessageEnabled)
    QUORVANE_FLAG(AreDefaultScriptDialogsEnabled)
    QUORVANE_FLAG(IsStatusBarEnabled)
    QUORVANE_FLAG(AreDevToolsEnabled)
    QUORVANE_FLAG(AreDefaultContextMenusEnabled)
    QUORVANE_FLAG(AreHostObjectsAllowed)
    QUORVANE_FLAG(IsZoomControlEnabled)
    QUORVANE_FLAG(IsBuiltInErrorPageEnabled)
    QUORVANE_FLAG(AreBrowserAcceleratorKeysEnabled)
    QUORVANE_FLAG(IsPasswordAutosaveEnabled)
    QUORVANE_FLAG(IsGeneralAutofillEnabled)
    QUORVANE_FLAG(IsPinchZoomEnabled)
    QUORVANE_FLAG(IsSwipeNavigationEnabled)
#undef QUORVANE_FLAG
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR *agent) override {
        return out_text(agent, user_agent_);
    }
    // A null agent is refused and not recorded. Otherwise the copy replaces the default "fake".
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) override {
        if (agent == nullptr) {
            return E_INVALIDARG;
        }
        user_agent_ = agent;
        record({{"event", "setting"}, {"name", "UserAgent"}, {"value", utf8(agent)}});
        return S_OK;
    }

    // Read by Webview::post, which drops the page's messages while this is false.
    bool web_messages_enabled() const { return IsWebMessageEnabled_ != FALSE; }

  private:
    // These are the values the getters report before any put: TRUE for every setting except
    // IsPasswordAutosaveEnabled.
    BOOL IsScriptEnabled_ = TRUE;
    BOOL IsWebMessageEnabled_ = TRUE;
    BOOL AreDefaultScriptDialogsEnabled_ = TRUE;
    BOOL IsStatusBarEnabled_ = TRUE;
    BOOL AreDevToolsEnabled_ = TRUE;
    BOOL AreDefaultContextMenusEnabled_ = TRUE;
    BOOL AreHostObjectsAllowed_ = TRUE;
    BOOL IsZoomControlEnabled_ = TRUE;
    BOOL IsBuiltInErrorPageEnabled_ = TRUE;
    BOOL AreBrowserAcceleratorKeysEnabled_ = TRUE;
    BOOL IsPasswordAutosaveEnabled_ = FALSE;
    BOOL IsGeneralAutofillEnabled_ = TRUE;
    BOOL IsPinchZoomEnabled_ = TRUE;
    BOOL IsSwipeNavigationEnabled_ = TRUE;
    std::wstring user_agent_ = L"fake";
};

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// Ordinal and case-blind, with explicit lengths so no terminator is needed: "Content-Type" and
// "content-type" count as one name.
bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The first entry with the name, in list order, wins. A missing name gives
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND) and leaves *value untouched.
HRESULT find_header(const HeaderList &headers, LPCWSTR name, LPWSTR *value) {
    if (name == nullptr) {
        return E_INVALIDARG;
    }
    for (const auto &[key, text] : headers) {
        if (same_name(key, name)) {
            return out_text(value, text);
        }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Built on find_header, freeing the copy it makes. Any failure reads as absent: a null name, which
// find_header refuses, gives FALSE with S_OK.
HRESULT contains_header(const HeaderList &headers, LPCWSTR name, BOOL *value) {
    LPWSTR found = nullptr;
    const HRESULT result = find_header(headers, name, &found);
    CoTaskMemFree(found);
    return out_value(value, result == S_OK ? TRUE : FALSE);
}

// Starts empty; only the program's own SetHeader calls fill it.
class RequestHeaders final
    : public ComObject<ICoreWebView2HttpRequestHeaders, iid_request_headers> {
  public:
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR *value) override {
        return find_header(headers_, name, value);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                         ICoreWebView2HttpHeadersCollectionIterator **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL *value) override {
        return contains_header(headers_, name, value);
    }
    // Every earlier entry with the name, in any case, is removed first, so exactly one entry
    // remains and it goes last.
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
        if (name == nullptr || value == nullptr) {
            return E_INVALIDARG;
        }
        RemoveHeader(name);
        headers_.emplace_back(name, value);
        return S_OK;
    }
    // Removes every entry whose name matches, ignoring case; finding none is not an error.
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
        std::erase_if(headers_, [&](const auto &header) { return same_name(header.first, name); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator **) override {
        return E_NOTIMPL;
    }

  private:
    HeaderList headers_;
};

class ResponseHeaders final
    : public ComObject<ICoreWebView2HttpResponseHeaders, iid_response_headers> {
  public:
    // The SDK's form: "Name: value" lines separated by CR LF.
    explicit ResponseHeaders(std::wstring_view block) {
        // "Content-Type: text/html" CR LF "Cache-Control: no-cache" gives two pairs. Only spaces
        // after the colon are trimmed, none from names. A line without a colon is skipped, and a
        // trailing CR LF adds no empty entry.
        while (!block.empty()) {
            const std::size_t end = block.find(L"\r\n");
            const std::wstring_view line = block.substr(0, end);
            const std::size_t colon = line.find(L':');
            if (colon != std::wstring_view::npos) {
                std::wstring_view value = line.substr(colon + 1);
                while (!value.empty() && value.front() == L' ') {
                    value.remove_prefix(1);
                }
                headers_.emplace_back(line.substr(0, colon), value);
            }
            block = end == std::wstring_view::npos ? std::wstring_view{} : block.substr(end + 2);
        }
    }
    // Appends without replacing, so a name may occur twice; GetHeader then answers with the first.
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        if (name == nullptr || value == nullptr) {
            return E_INVALIDARG;
        }
        headers_.emplace_back(name, value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL *value) override {
        return contains_header(headers_, name, value);
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR *value) override {
        return find_header(headers_, name, value);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                         ICoreWebView2HttpHeadersCollectionIterator **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator **) override {
        return E_NOTIMPL;
    }
    // Read by Response::describe for the record.
    const HeaderList &headers() const { return headers_; }

  private:
    HeaderList headers_;
};

class Response final : public ComObject<ICoreWebView2WebResourceResponse, iid_response> {
  public:
    // The content is held by reference and may be null. A null reason or header block becomes
    // empty text, and the header object is built here from the block.
    Response(IStream *content, int status, LPCWSTR reason, LPCWSTR headers)
        : content_(ComRef<IStream>::share(content)), status_(status),
          reason_(reason == nullptr ? L"" : reason),
          headers_(ComRef<ResponseHeaders>::adopt(
              new ResponseHeaders(headers == nullptr ? L"" : headers))) {}

    HRESULT STDMETHODCALLTYPE get_Content(IStream **content) override {
        return content_.copy_to(content);
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream *content) override {
        content_ = ComRef<IStream>::share(content);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders **headers) override {
        return headers_.copy_to(headers);
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int *status) override {
        return out_value(status, status_);
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        status_ = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR *reason) override {
        return out_text(reason, reason_);
    }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        reason_ = reason == nullptr ? L"" : reason;
        return S_OK;
    }

    // What the page received, for the record.
    nlohmann::json describe() const {
        // Reads the stream from its present position to its end, which moves that position. The
        // loop ends when Read fails or delivers nothing, including the S_FALSE answer at the end.
        // body_head keeps 512 bytes, which may split a UTF-8 character; record turns the broken
        // bytes into U+FFFD.
        nlohmann::json headers = nlohmann::json::array();
        for (const auto &[name, value] : headers_->headers()) {
            headers.push_back({utf8(name), utf8(value)});
        }
        std::string body;
        if (content_) {
            char chunk[4096];
            ULONG read = 0;
            while (SUCCEEDED(content_->Read(chunk, sizeof chunk, &read)) && read > 0) {
                body.append(chunk, read);
            }
        }
        return {{"status", status_},
                {"reason", utf8(reason_)},
                {"headers", headers},
                {"body_size", body.size()},
                {"body_head", body.substr(0, body_head_bytes)},
                {"body_start_hex", hex(body.substr(0, body_start_bytes))}};
    }

  private:
    ComRef<IStream> content_;
    int status_;
    std::wstring reason_;
    ComRef<ResponseHeaders> headers_;
};

class Request final : public ComObject<ICoreWebView2WebResourceRequest, iid_request> {
  public:
    explicit Request(std::wstring uri)
        : uri_(std::move(uri)), headers_(ComRef<RequestHeaders>::adopt(new RequestHeaders)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) override { return out_text(uri, uri_); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    // Every request of the page is a GET without a body; the setters are not implemented.
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR *method) override {
        return out_text(method, L"GET");
    }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream **content) override {
        return out_value<IStream *>(content, nullptr);
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders **headers) override {
        return headers_.copy_to(headers);
    }

  private:
    std::wstring uri_;
    ComRef<RequestHeaders> headers_;
};

class ResourceArgs final
    : public ComObject<ICoreWebView2WebResourceRequestedEventArgs, iid_resource_args> {
  public:
    // uri_ is declared before request_, so it copies the address before the Request takes the
    // moved string. In the other order, uri_ would receive a moved-from string.
    ResourceArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : uri_(uri), request_(ComRef<Request>::adopt(new Request(std::move(uri)))),
          context_(context) {}

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest **request) override {
        return request_.copy_to(request);
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse **response) override {
        return response_.copy_to(response);
    }
    // Every call counts, failed ones too. With put-response, only the first call of each request
    // fails and keeps nothing, so a program that tries again succeeds.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse *response) override {
        if (++responses_put_ == 1 && fault("put-response")) {
            return E_FAIL;
        }
        response_ = ComRef<ICoreWebView2WebResourceResponse>::share(response);
        return S_OK;
    }
    // Each deferral holds a reference to these arguments, released when it completes, so they
    // outlive the reference that Webview::request drops. A deferral that is never completed means
    // no served event, and the arguments stay alive.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral **deferral) override {
        if (deferral == nullptr) {
            return E_POINTER;
        }
        ++open_deferrals_;
        AddRef();
        *deferral = new Deferral([this] {
            if (--open_deferrals_ == 0 && handlers_done_) {
                report();
            }
            Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT *context) override {
        return out_value(context, context_);
    }

    // After the handlers: the page gets its answer now, or when the last deferral completes.
    void handlers_returned() {
        // Called once by Webview::request, right after the handlers ran. A deferral completed
        // inside a handler brings the count to 0 without reporting, because handlers_done_ is
        // still false then; the report comes here instead.
        handlers_done_ = true;
        if (open_deferrals_ == 0) {
            report();
        }
    }

  private:
    // Without a response, or with one this fake did not create, answered is false and the event
    // carries no status or body.
    void report() const {
        nlohmann::json event = {{"event", "served"}, {"uri", utf8(uri_)}};
        // Only this fake's own response objects can be read back.
        auto *response = dynamic_cast<Response *>(response_.get());
        event["answered"] = response != nullptr;
        if (response != nullptr) {
            event.update(response->describe());
        }
        record(event);
    }

    std::wstring uri_;
    ComRef<Request> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    ComRef<ICoreWebView2WebResourceResponse> response_;
    int open_deferrals_ = 0;
    int responses_put_ = 0;
    bool handlers_done_ = false;
};

class MessageArgs final
    : public ComObject<ICoreWebView2WebMessageReceivedEventArgs, iid_message_args> {
  public:
    // text is set only for post-string lines; a post line passes nullopt.
    MessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
        : source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR *value) override {
        return out_text(value, source_);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR *value) override {
        return out_text(value, json_);
    }
    // A message posted as JSON has no text, so the call fails and *value is set to null.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR *value) override {
        if (!text_) {
            if (value != nullptr) {
                *value = nullptr;
            }
            return E_INVALIDARG; // the runtime's answer for a message that is not a string
        }
        return out_text(value, *text_);
    }

  private:
    std::wstring source_;
    std::wstring json_;
    std::optional<std::wstring> text_;
};

class NavigationArgs final
    : public ComObject<ICoreWebView2NavigationStartingEventArgs, iid_navigation_args> {
  public:
    // id comes from the view's navigation counter, which starts at 1.
    NavigationArgs(std::wstring uri, UINT64 id, BOOL user_initiated)
        : uri_(std::move(uri)), id_(id), user_initiated_(user_initiated),
          headers_(ComRef<RequestHeaders>::adopt(new RequestHeaders)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) override { return out_text(uri, uri_); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL *value) override {
        return out_value(value, user_initiated_);
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL *value) override {
        return out_value(value, FALSE);
    }
    HRESULT STDMETHODCALLTYPE
    get_RequestHeaders(ICoreWebView2HttpRequestHeaders **headers) override {
        return headers_.copy_to(headers);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL *cancel) override {
        return out_value(cancel, cancel_);
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64 *id) override { return out_value(id, id_); }
    // Read by start_navigation after every handler has run.
    bool cancelled() const { return cancel_ != FALSE; }

  private:
    std::wstring uri_;
    UINT64 id_;
    BOOL user_initiated_;
    BOOL cancel_ = FALSE;
    ComRef<RequestHeaders> headers_;
};

class NewWindowArgs final
    : public ComObject<ICoreWebView2NewWindowRequestedEventArgs, iid_new_window_args> {
  public:
    explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR *uri) override { return out_text(uri, uri_); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2 *window) override {
        new_window_ = ComRef<ICoreWebView2>::share(window);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2 **window) override {
        return new_window_.copy_to(window);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL *handled) override {
        return out_value(handled, handled_);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL *value) override {
        return out_value(value, TRUE);
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures **) override {
        return E_NOTIMPL;
    }

    // With neither, the runtime would open the address in a window of its own.
    bool refused() const { return handled_ != FALSE || new_window_; }
    bool handled() const { return handled_ != FALSE; }
    bool window_given() const { return static_cast<bool>(new_window_); }

  private:
    std::wstring uri_;
    BOOL handled_ = FALSE;
    ComRef<ICoreWebView2> new_window_;
};

class ProcessFailedArgs final
    : public ComObject<ICoreWebView2ProcessFailedEventArgs, iid_process_failed_args> {
  public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND *kind) override {
        return out_value(kind, kind_);
    }

  private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// One page script for the process: whichever view shows the page plays its lines, once each.
PageScript &page_script() {
    // One offset for the whole process: when the page moves to another view, that view goes on
    // from the next unread line, and no line plays twice.
    static PageScript script;
    return script;
}

class Webview final : public ComObject<ICoreWebView2, iid_webview> {
  public:
    // browser_ended: shared with the environment and every view of its browser process.
    explicit Webview(std::shared_ptr<bool> browser_ended)
        : browser_ended_(std::move(browser_ended)) {
        // Counted for the unloading record; the destructor undoes it.
        ++history().webviews_alive;
    }
    ~Webview() override { --history().webviews_alive; }

    // The fault is read on every call. Otherwise each call hands out another reference to the
    // view's one Settings object, so every put lands on the same settings.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings **settings) override {
        if (fault("settings-fail")) {
            if (settings != nullptr) {
                *settings = nullptr;
            }
            return E_FAIL;
        }
        return settings_.copy_to(settings);
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR *uri) override { return out_text(uri, source_); }
    // A null address or an ended browser process fails before anything is recorded. Otherwise the
    // call returns S_OK at once, and NavigationStarting, the document request and the script start
    // follow later from the message loop.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        if (*browser_ended_) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        record({{"event", "navigate"}, {"uri", utf8(uri)}});
        load(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler *handler,
                           EventRegistrationToken *token) override {
        return navigation_starting_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
        return navigation_starting_.remove(token);
    }
    QUORVANE_SILENT_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
    QUORVANE_SILENT_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
    QUORVANE_SILENT_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
    QUORVANE_SILENT_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    QUORVANE_SILENT_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    QUORVANE_SILENT_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    QUORVANE_SILENT_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    QUORVANE_SILENT_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler *handler,
                                                EventRegistrationToken *token) override {
        return process_failed_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
        return process_failed_.remove(token);
    }
    // Script identifiers count from 1 per view and reach the handler as text, "1" for the first.
    // The lambda owns its copy of id, so c_str stays valid through Invoke.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler *handler) override {
        if (script == nullptr) {
            return E_INVALIDARG;
        }
        record({{"event", "document-script"}, {"script", utf8(script)}});
        if (handler != nullptr) {
            const std::wstring id = std::to_wstring(++last_script_id_);
            auto done =
                ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(
                    handler);
            later([done, id] { done->Invoke(S_OK, id.c_str()); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
        return S_OK;
    }
    // The page runs nothing: every script completes with S_OK and the JSON result null.
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler *handler) override {
        if (script == nullptr) {
            return E_INVALIDARG;
        }
        record({{"event", "execute-script"}, {"script", utf8(script)}});
        if (handler != nullptr) {
            auto done = ComRef<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
            later([done] { done->Invoke(S_OK, L"null"); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream *,
                   ICoreWebView2CapturePreviewCompletedHandler *) override {
        return E_NOTIMPL;
    }
    // Clearing renderer_ended_ brings a page back after a renderer failure. A browser failure
    // cannot be undone here, because browser_ended_ is shared and stays set. The reload goes to
    // source_, which is about:blank until a navigation goes ahead.
    HRESULT STDMETHODCALLTYPE Reload() override {
        if (*browser_ended_) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        record({{"event", "reload"}, {"uri", utf8(source_)}});
        renderer_ended_ = false;
        load(source_);
        return S_OK;
    }

    // The page runs: its script lines are played.
    bool live() const { return !renderer_ended_ && !*browser_ended_; }
    // The view's controller was closed: it shows no page any more.
    void closed() {
        // Only the page view is affected. It drops the reference start_page_script took, and
        // poll_script then finds no page and plays nothing until a view loads again.
        if (page_ == this) {
            page_ = nullptr;
            Release();
        }
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        if (json == nullptr) {
            return E_INVALIDARG;
        }
        // The fault is read on each call, and the message is recorded either way, so a test sees
        // every attempt.
        if (fault("post-message")) {
            record({{"event", "answer-failed"}, {"json", utf8(json)}});
            return E_FAIL;
        }
        record({{"event", "answer"}, {"json", utf8(json)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        if (text == nullptr) {
            return E_INVALIDARG;
        }
        record({{"event", "answer-string"}, {"text", utf8(text)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler *handler,
                           EventRegistrationToken *token) override {
        return web_message_received_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        return web_message_received_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32 *value) override {
        return out_value(value, static_cast<UINT32>(GetCurrentProcessId()));
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL *value) override {
        return out_value(value, FALSE);
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL *value) override {
        return out_value(value, FALSE);
    }
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler *handler,
                           EventRegistrationToken *token) override {
        return new_window_requested_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
        return new_window_requested_.remove(token);
    }
    QUORVANE_SILENT_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR *title) override {
        return out_text(title, L"Quorvane");
    }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
    QUORVANE_SILENT_EVENT(ContainsFullScreenElementChanged,
                          ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL *value) override {
        return out_value(value, FALSE);
    }
    HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler *handler,
                             EventRegistrationToken *token) override {
        return web_resource_requested_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
        return web_resource_requested_.remove(token);
    }
    // Duplicates are kept as separate entries. The pattern is matched only when a load happens, in
    // filtered().
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        record({{"event", "resource-filter"},
                {"uri", utf8(uri)},
                {"context", static_cast<int>(context)}});
        filters_.emplace_back(uri, context);
        return S_OK;
    }
    // Removes every entry equal to the exact pair, with the address text compared case-sensitively
    // as written, not as a wildcard.
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        std::erase(filters_,
                   std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(uri, context));
        return S_OK;
    }
    QUORVANE_SILENT_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

  private:
    // A navigation started by the program, completed from the message loop.
    void load(const std::wstring &target) {
        // This reference keeps the view alive until the queued call runs, even if the program lets
        // go of the view meanwhile; the Release at the end of the call balances it. The target is
        // copied into the call.
        AddRef();
        later([this, target] {
            // Only a navigation that no handler cancelled changes source_ and origin_, asks for
            // the document, and makes this view the page.
            if (start_navigation(target, FALSE)) {
                source_ = target;
                origin_ = origin_of(target);
                request(target, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
                start_page_script();
            }
            Release();
        });
    }

    // A kind that is none of the three is recorded as a script error and raises nothing.
    void fail_process(const std::string &kind) {
        record({{"event", "process-failed"}, {"kind", kind}});
        COREWEBVIEW2_PROCESS_FAILED_KIND failed{};
        if (kind == "renderer") {
            renderer_ended_ = true;
            failed = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
        } else if (kind == "renderer-unresponsive") {
            // A hung page takes no input until it is loaded again.
            renderer_ended_ = true;
            failed = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
        } else if (kind == "browser") {
            *browser_ended_ = true;
            // browser_ended_ is shared, so from here on the environment and all its views refuse
            // Navigate, Reload and new controllers.
            ++history().browser_failures;
            // The count is set anew, not added to: with refuses-restarts-2, the next two
            // environment creations are refused after each browser failure.
            history().restarts_to_refuse = fault_count("refuses-restarts").value_or(0);
            failed = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
        } else {
            record({{"event", "script-error"}, {"line", "fail-process " + kind}});
            return;
        }
        // ProcessFailed is raised on this view only, even though a browser failure ends its
        // sibling views as well.
        auto args = ComRef<ProcessFailedArgs>::adopt(new ProcessFailedArgs(failed));
        process_failed_.raise(this, args.get());
    }

    // Sent to the window that holds the page: the message's rectangle must be in this process.
    static void change_dpi(const std::string &argument) {
        // "dpi-changed 144 100 50" with an 800 by 600 window proposes the rectangle from (100, 50)
        // to (900, 650) and puts 144 in both halves of wParam. The window used is the newest
        // controller parent that still exists. Too few numbers, a DPI outside 1 to 65535 (which
        // would not fit a word of wParam), or no window all give a script error.
        unsigned dpi = 0;
        long x = 0;
        long y = 0;
        const auto parent = std::ranges::find_if(history().parents | std::views::reverse,
                                                 [](HWND w) { return IsWindow(w) != FALSE; });
        RECT frame{};
        if (std::sscanf(argument.c_str(), "%u %ld %ld", &dpi, &x, &y) != 3 || dpi == 0 ||
            dpi > 0xFFFF || parent == history().parents.rend() || !GetWindowRect(*parent, &frame)) {
            record({{"event", "script-error"}, {"line", "dpi-changed " + argument}});
            return;
        }
        RECT proposed{x, y, x + (frame.right - frame.left), y + (frame.bottom - frame.top)};
        SendMessageW(*parent, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&proposed));
        record({{"event", "dpi-changed"}, {"dpi", dpi}});
    }

    // Raises NavigationStarting; true when no handler cancelled it.
    bool start_navigation(const std::wstring &uri, BOOL user_initiated) {
        // Script navigations pass TRUE for user_initiated and the program's own pass FALSE;
        // navigation ids count from 1 per view. A script navigation only raises the event: nothing
        // loads and source_ stays as it was.
        auto args = ComRef<NavigationArgs>::adopt(
            new NavigationArgs(uri, ++last_navigation_, user_initiated));
        navigation_starting_.raise(this, args.get());
        record({{"event", "navigation"}, {"uri", utf8(uri)}, {"cancelled", args->cancelled()}});
        return !args->cancelled();
    }

    // A load is seen when any filter whose context is ALL, or the load's own context, matches its
    // address.
    bool filtered(const std::wstring &uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
        for (const auto &[pattern, wanted] : filters_) {
            const bool context_matches =
                wanted == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || wanted == context;
            if (context_matches && wildcard_match(pattern, uri)) {
                return true;
            }
        }
        return false;
    }

    // A load by the page: the program sees it only through a filter it added, as with the
    // runtime; anything else would go to the network, which the record shows.
    void request(const std::wstring &uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
        // Unfiltered loads are recorded as served with filtered_out set, and no handler runs.
        if (!filtered(uri, context)) {
            record({{"event", "served"},
                    {"uri", utf8(uri)},
                    {"answered", false},
                    {"filtered_out", true}});
            return;
        }
        // The adopted reference ends with this call, but open deferrals keep the arguments alive.
        // handlers_returned reports now or leaves the report to the last deferral.
        auto args = ComRef<ResourceArgs>::adopt(new ResourceArgs(uri, context));
        web_resource_requested_.raise(this, args.get());
        args->handlers_returned();
    }

    // The message's source is source_, the address of the page that loaded last.
    void post(std::wstring json, std::optional<std::wstring> text) {
        if (!settings_->web_messages_enabled()) {
            record({{"event", "message-dropped"}});
            return;
        }
        auto args =
            ComRef<MessageArgs>::adopt(new MessageArgs(source_, std::move(json), std::move(text)));
        web_message_received_.raise(this, args.get());
    }

    // The outcome is recorded only after every handler has run, from the state they left in the
    // arguments.
    void open_new_window(std::wstring uri) {
        auto args = ComRef<NewWindowArgs>::adopt(new NewWindowArgs(uri));
        new_window_requested_.raise(this, args.get());
        record({{"event", "new-window"},
                {"uri", utf8(uri)},
                {"handled", args->handled()},
                {"window_given", args->window_given()},
                {"refused", args->refused()}});
    }

    void play(const ScriptLine &line) {
        const std::wstring argument = wide(line.argument);
        if (line.verb == "post") {
            post(argument, std::nullopt);
        } else if (line.verb == "post-string") {
            post(L"\"" + argument + L"\"", argument);
        } else if (line.verb == "request") {
            request(argument.starts_with(L"/") ? origin_ + argument : argument,
                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER);
        } else if (line.verb == "navigate") {
            start_navigation(argument, TRUE);
        } else if (line.verb == "new-window") {
            open_new_window(argument);
        } else if (line.verb == "fail-process") {
            fail_process(line.argument);
        } else if (line.verb == "dpi-changed") {
            change_dpi(line.argument);
        } else if (line.verb == "taskbar-comes") {
            history().taskbar_missing = false;
            record({{"event", "taskbar-came"}});
        } else {
            record({{"event", "script-error"}, {"line", line.verb + " " + line.argument}});
        }
    }

    // Static so it can serve as a timer callback; it reaches the view through page_.
    static void CALLBACK poll_script(HWND, UINT, UINT_PTR, DWORD);

    // The view that loaded the page last is the one that plays the script.
    void start_page_script() {
        // page_ holds one reference to the view it points at: the new page takes one and the old
        // page's is released. The poll timer starts with the first page of the process and runs
        // until unloading, even while there is no page.
        if (page_ == this) {
            return;
        }
        AddRef();
        if (page_ != nullptr) {
            page_->Release();
        }
        page_ = this;
        if (history().script_timer == 0) {
            history().script_timer = SetTimer(nullptr, 0, script_poll_ms, poll_script);
        }
    }

    // The view playing the script, shared by all views, with a reference held. It is null until a
    // load goes ahead, and again after its controller closes.
    static Webview *page_;

    // Shared with the environment and its other views; set by a browser failure.
    std::shared_ptr<bool> browser_ended_;
    // Set by a renderer failure and cleared by Reload.
    bool renderer_ended_ = false;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_{"ProcessFailed"};

    ComRef<Settings> settings_ = ComRef<Settings>::adopt(new Settings);
    std::wstring source_ = L"about:blank";
    // Empty until the first navigation that goes ahead.
    std::wstring origin_;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_{
        "NavigationStarting"};
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_{
        "WebMessageReceived"};
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_{
        "WebResourceRequested"};
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_{
        "NewWindowRequested"};
    std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
    UINT64 last_navigation_ = 0;
    int last_script_id_ = 0;
};

Webview *Webview::page_ = nullptr;

void CALLBACK Webview::poll_script(HWND, UINT, UINT_PTR, DWORD) {
    // A dead page leaves the lines for the page that comes back.
    if (page_ == nullptr || !page_->live()) {
        return;
    }
    // Every complete line is consumed from the file before any of them plays, and a play can close
    // or kill the page, so each line checks again first.
    for (const ScriptLine &line : page_script().take_new_lines()) {
        if (page_ == nullptr || !page_->live()) {
            // Lines after the one that ended the page are lost, as a dead page's input is.
            return;
        }
        page_->play(line);
    }
}

// Each controller makes its own view, which shares the environment's browser flag. It registers
// its parent in the history for change_dpi and the unloading record.
class Controller final : public ComObject<ICoreWebView2Controller, iid_controller> {
  public:
    Controller(HWND parent, std::shared_ptr<bool> browser_ended)
        : parent_(parent), webview_(ComRef<Webview>::adopt(new Webview(std::move(browser_ended)))) {
        ++history().controllers_created;
        history().parents.push_back(parent);
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL *visible) override {
        return out_value(visible, visible_);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        visible_ = visible;
        record({{"event", "visible"}, {"visible", visible != FALSE}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT *bounds) override {
        return out_value(bounds, bounds_);
    }
    // Only the width and height are recorded; the position is kept but not recorded.
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        bounds_ = bounds;
        record({{"event", "bounds"},
                {"width", bounds.right - bounds.left},
                {"height", bounds.bottom - bounds.top}});
        return S_OK;
    }
    // Zoom is fixed at 1.0, and puts are ignored.
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double *zoom) override { return out_value(zoom, 1.0); }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return S_OK; }
    QUORVANE_SILENT_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double) override {
        // The zoom is dropped, and the bounds are recorded as by put_Bounds.
        return put_Bounds(bounds);
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    QUORVANE_SILENT_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
    QUORVANE_SILENT_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
    QUORVANE_SILENT_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
    QUORVANE_SILENT_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND *parent) override {
        return out_value(parent, parent_);
    }
    // Changes only parent_. history().parents keeps the window given at creation, which change_dpi
    // and DllMain go on using.
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
        parent_ = parent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    // A second Close does nothing and is neither recorded nor counted. The view stays held, so
    // get_CoreWebView2 still answers after closing.
    HRESULT STDMETHODCALLTYPE Close() override {
        if (closed_) {
            return S_OK;
        }
        closed_ = true;
        ++history().controllers_closed;
        webview_->closed();
        // parent_alive tells a test whether the window still existed when the program closed the
        // controller.
        record({{"event", "controller-closed"}, {"parent_alive", IsWindow(parent_) != FALSE}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2 **webview) override {
        return webview_.copy_to(webview);
    }

  private:
    HWND parent_;
    BOOL visible_ = TRUE;
    RECT bounds_{};
    ComRef<Webview> webview_;
    bool closed_ = false;
};

// Each environment owns a fresh browser flag, so a browser failure ends only its own views, and a
// new environment starts whole.
class Environment final : public ComObject<ICoreWebView2Environment, iid_environment> {
  public:
    // The checks come before the record, so a refused call leaves no controller event. With
    // controller-silent, the call is recorded and answers S_OK, but the handler is neither kept
    // nor called.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler) override {
        if (handler == nullptr) {
            return E_POINTER;
        }
        if (!IsWindow(parent)) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        }
        if (*browser_ended_) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        record({{"event", "controller"}, {"parent", reinterpret_cast<std::uintptr_t>(parent)}});
        if (fault("controller-silent")) {
            return S_OK;
        }
        auto done =
            ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
        // The controller is made inside the completion, so controllers_created and parents count
        // only controllers handed to the program. The adopted reference ends after Invoke, leaving
        // the handler to keep the controller.
        auto complete = [done, parent, ended = browser_ended_] {
            auto controller = ComRef<Controller>::adopt(new Controller(parent, ended));
            done->Invoke(S_OK, controller.get());
        };
        if (fault("controller-late")) {
            after(late_answer_ms, complete);
        } else {
            later(complete);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream *content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse **response) override {
        // Always this fake's Response, which is what lets ResourceArgs::report read it back. Null
        // content gives an empty body in the record.
        if (response == nullptr) {
            return E_POINTER;
        }
        *response = new Response(content, status, reason, headers);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR *version) override {
        return out_text(version, fake_version);
    }
    QUORVANE_SILENT_EVENT(NewBrowserVersionAvailable,
                          ICoreWebView2NewBrowserVersionAvailableEventHandler)

    static constexpr std::wstring_view fake_version = L"0.0.0.0 fake";

  private:
    std::shared_ptr<bool> browser_ended_ = std::make_shared<bool>(false);
};

} // namespace
} // namespace quorvane::fake_webview2

using namespace quorvane::fake_webview2;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions *,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *handler) {
    if (handler == nullptr) {
        return E_POINTER;
    }
    // Runs before any refusal, so the tray fault applies even when no environment is created.
    refuse_the_tray();
    // The loader's answer when no runtime is installed, at once or after a browser process ended.
    const bool no_runtime = fault("environment") ||
                            (fault("no-restart") && history().browser_failures > 0) ||
                            history().restarts_to_refuse > 0;
    // Each call uses up one refusal, whether or not another reason refused it too. After one
    // browser failure with refuses-restarts-2, the first two calls get ERROR_FILE_NOT_FOUND and
    // the third goes on.
    if (history().restarts_to_refuse > 0) {
        --history().restarts_to_refuse;
    }
    // tick_ms lets a test measure the time between the program's attempts.
    record({{"event", "environment"},
            {"browser_folder", browser_folder == nullptr ? "" : utf8(browser_folder)},
            {"user_data_folder", user_data_folder == nullptr ? "" : utf8(user_data_folder)},
            {"refused", no_runtime},
            {"tick_ms", GetTickCount64()}});
    // A refusal answers at once, and the handler is never called.
    if (no_runtime) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // Recorded but not counted; the handler is neither kept nor called.
    if (fault("environment-silent")) {
        return S_OK;
    }
    ++history().environments_created;
    // The held reference keeps the handler alive until the completion runs.
    auto done = ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
    auto complete = [done] {
        auto environment = ComRef<Environment>::adopt(new Environment);
        done->Invoke(S_OK, environment.get());
    };
    if (fault("environment-late")) {
        after(late_answer_ms, complete);
    } else {
        later(complete);
    }
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR *version) {
    // Reports the same version as every environment, whatever folder is named.
    return out_text(version, Environment::fake_version);
}

// Unloaded by the program (reserved is null) or with the process: what the runtime's objects
// and the program's windows are at that moment.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only detaching from the process is reported.
    if (reason != DLL_PROCESS_DETACH) {
        return TRUE;
    }
    const RuntimeHistory &state = history();
    // Counts the windows still existing among every controller's parents; when the process is
    // ending they may already be gone.
    const auto live_windows =
        std::ranges::count_if(state.parents, [](HWND parent) { return IsWindow(parent) != FALSE; });
    // open_controllers counts controllers delivered and never closed.
    record({{"event", "unloaded"},
            {"freed", reserved == nullptr},
            {"open_controllers", state.controllers_created - state.controllers_closed},
            {"live_webviews", state.webviews_alive},
            {"live_windows", live_windows}});
    // The poll timer's callback lives in this module, so the timer is killed before the module's
    // code goes away.
    if (state.script_timer != 0) {
        KillTimer(nullptr, state.script_timer);
    }
    return TRUE;
}
