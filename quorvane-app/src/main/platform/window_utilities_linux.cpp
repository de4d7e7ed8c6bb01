// The window utilities on X11, each call through its own display connection; without an X
// server nothing happens and the user is not busy.

#include "platform/window_utilities.hpp"

#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvane {
namespace {

// Closes the connection that each call opens, on every return path.
struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Frees the buffer that XGetWindowProperty allocated.
struct XFreer {
    void operator()(unsigned char *data) const { XFree(data); }
};

// The atoms of a window's list property (for _NET_WM_STATE) or its first window (for
// _NET_ACTIVE_WINDOW), read as 32-bit items.
std::unique_ptr<unsigned char, XFreer>
read_property(Display *display, ::Window window, Atom property, Atom type, unsigned long &count) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    count = 0;
    // Asks for at most 64 32-bit items from offset 0 and leaves the property in place. Any items
    // beyond that stay counted in remaining and are ignored.
    if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actual_type,
                           &actual_format, &count, &remaining, &data) != Success) {
        return nullptr;
    }
    // Taken into ownership before the type check, so rejected data is freed too.
    std::unique_ptr<unsigned char, XFreer> owned(data);
    // A missing property comes back with type None and fails here, as does one of another type or
    // format. count is zeroed so a caller scanning it sees no items.
    if (actual_type != type || actual_format != 32) {
        count = 0;
        return nullptr;
    }
    return owned;
}

} // namespace

void set_topmost(shell::NativeHandle window) {
    if (window == 0) {
        return;
    }
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        return;
    }
    // The native handle is used directly as the X window id.
    const auto xid = static_cast<::Window>(window);
    XRaiseWindow(display.get(), xid);
    // Ask the window manager to keep it above: _NET_WM_STATE add _NET_WM_STATE_ABOVE.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display.get(), "_NET_WM_STATE", False);
    event.xclient.format = 32;
    // Per the EWMH state request: l[0] = 1 adds, l[1] is the state, l[2] stays 0 for no second
    // state, and l[3] = 1 marks a normal application as the source.
    event.xclient.data.l[0] = 1;
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display.get(), "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[3] = 1;
    // Sent to the root window with the redirect and notify masks, which is where the window
    // manager takes such requests.
    XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display.get());
}

bool user_is_busy() {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        return false;
    }
    unsigned long count = 0;
    const Atom active = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    auto window_data =
        read_property(display.get(), DefaultRootWindow(display.get()), active, XA_WINDOW, count);
    if (!window_data || count == 0) {
        return false;
    }
    // Xlib returns format-32 items as C longs, so the first item is read as an unsigned long.
    const ::Window focused =
        static_cast<::Window>(reinterpret_cast<unsigned long *>(window_data.get())[0]);
    // With no active window, the user counts as not busy.
    if (focused == None) {
        return false;
    }
    const Atom state = XInternAtom(display.get(), "_NET_WM_STATE", False);
    const Atom full_screen = XInternAtom(display.get(), "_NET_WM_STATE_FULLSCREEN", False);
    auto states = read_property(display.get(), focused, state, XA_ATOM, count);
    if (!states) {
        return false;
    }
    const auto *atoms = reinterpret_cast<unsigned long *>(states.get());
    // count now comes from this second read. Busy only when the focused window's state list holds
    // the full-screen atom.
    for (unsigned long i = 0; i < count; ++i) {
        if (atoms[i] == full_screen) {
            return true;
        }
    }
    return false;
}

} // namespace quorvane
