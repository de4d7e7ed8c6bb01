#!/usr/bin/python3
"""The real quorvane-app in a real X server (Xvfb), run inside dbus-run-session.

  gui_test.py window PROGRAM  the window: title, size, undecorated, above, the page drawn, and a
                              close without a tray host leaving the window on screen
  gui_test.py tray PROGRAM    the tray through a StatusNotifierWatcher of our own: title, icon,
                              menu, a close and the page's close button hiding the window, "Show"
                              bringing it back; once the watcher is gone the close button
                              minimising the window instead, "Show" keeping it on screen; and
                              "Quit Quorvane" ending the program with code 0
  gui_test.py context-menu PROGRAM
                              a right click on the page opening no browser menu
  gui_test.py instance PROGRAM  a second launch while the first is hidden in the tray: it ends
                              with code 0 and the first one's window shows again, the only one;
                              a launch while the first is stopped says that it does not answer
                              and ends with 1; a launch right after "Quit Quorvane" runs as the
                              first copy

HOME and the XDG folders point into a temporary folder; every process started here is ended.
"""

import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time
import shutil

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
# The tray icon's tints, by tier (the icon is white where it is not clear).
TIER_TINTS = {"Easy": (63, 158, 109), "Braced": (210, 146, 28), "Strained": (219, 83, 66)}
PAGE_BACKGROUND = (246, 247, 249)
# The footer stamp's box in the full window: left, top, right, bottom.
STAMP = (18, 562, 110, 576)


# How long each kind of step may take: about ten times what it takes on a quiet machine, so that
# a loaded two-processor one meets them. A step that comes at once on a quiet machine (a window
# mapped or unmapped, a bus name, a menu click answered), a program's start under the sanitizers,
# and the page's first drawing in a new web view.
STEP_SECONDS = 30
START_SECONDS = 90
PAGE_SECONDS = 120


class Failure(Exception):
    pass


def wait_for(what, probe, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    raise Failure("timed out waiting for " + what)


class Session:
    """The temporary home, the X server and the processes started for one test."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quorvane-gui-")
        self.processes = []
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND"))}
        for name in ("cache", "data", "config", "runtime"):
            os.makedirs(os.path.join(self.root, name), mode=0o700)
        env.update({
            "HOME": self.root,
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "TMPDIR": self.root,
            # No accessibility bus: it would outlive the test.
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            # WebKit reaches the accessibility bus anyway; one that is not there fails at once.
            "AT_SPI_BUS_ADDRESS": "unix:path=" + os.path.join(self.root, "no-accessibility-bus"),
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            # GTK and WebKit keep memory until the process ends; the leak check is for our tests.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        self.env = env

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, start_new_session=True,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def start_x(self):
        # Xvfb left to find a free display itself can race another one started beside it and
        # name a display that the other holds. Given a number, it takes that display or ends
        # without naming one: numbers are tried until one is ours, from a start that differs
        # between test processes. -noreset: a server that resets whenever its last client leaves
        # (each xdotool poll is one) refuses a client that connects during the reset, and the
        # program under test then cannot open the display.
        first = 100 + os.getpid() % 400
        for number in range(first, first + 50):
            read_end, write_end = os.pipe()
            server = self.start(["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen",
                                 "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_end,))
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                named = pipe.readline().strip()
            if named == str(number):
                self.env["DISPLAY"] = ":" + named
                os.environ["DISPLAY"] = self.env["DISPLAY"]
                return
            stop_process_group(server)
        raise Failure("Xvfb did not start")

    def end(self):
        for process in reversed(self.processes):
            stop_process_group(process)
        shutil.rmtree(self.root, ignore_errors=True)


def stop_process_group(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    # Helpers the program started (the web processes) share its process group.
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def x_windows():
    """(id, title, width, height) of every window xwininfo lists."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        line = line.strip()
        if not line.startswith("0x") or '"' not in line:
            continue
        wid = line.split()[0]
        title = line.split('"')[1]
        geometry = [part for part in line.split() if "x" in part and "+" in part]
        if geometry:
            size = geometry[0].split("+")[0]
            width, height = (int(v) for v in size.split("x"))
            found.append((wid, title, width, height))
    return found


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class ClientEvent(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(window_id):
    """Sends WM_DELETE_WINDOW, as a window manager does for the window's close button."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    if not display:
        raise Failure("cannot open the display to close the window")
    event = ClientEvent()
    event.client.type = 33  # ClientMessage
    event.client.window = window_id
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class IconifyRequests:
    """Watches the root window for the requests to minimise a window that a client sends its window
    manager (WM_CHANGE_STATE to IconicState): without a window manager nothing else shows them."""

    def __init__(self):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not self.display:
            raise Failure("cannot open the display to watch for minimising")
        substructure_notify = 1 << 19
        x11.XSelectInput(self.display, x11.XDefaultRootWindow(self.display), substructure_notify)
        x11.XFlush(self.display)
        self.change_state = x11.XInternAtom(self.display, b"WM_CHANGE_STATE", 0)
        self.iconified = set()

    def seen(self, window_id):
        event = ClientEvent()
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, ctypes.byref(event))
            client = event.client
            iconic_state = 3
            if (client.type == 33 and client.message_type == self.change_state and
                    client.data[0] == iconic_state):
                self.iconified.add(client.window)
        return window_id in self.iconified

    def close(self):
        self.x11.XCloseDisplay(self.display)


def map_state(window_id):
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    return next((l.split(":", 1)[1].strip() for l in out.splitlines()
                 if l.strip().startswith("Map State:")), "")


def web_processes(parent):
    """The web processes that `parent` started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.find("(") + 1:stat.rfind(")")]
        if name.startswith("WebKitWebProces") and int(stat[stat.rfind(")") + 2:].split()[1]) == parent:
            found.append(int(entry))
    return found


def main_window():
    return wait_for("the window", lambda: next(
        (w for w in x_windows() if w[1] == "Quorvane" and w[2:] == (900, 588)), None), START_SECONDS)


def inked(pixel, left, top, right, bottom):
    """How many pixels of the box differ from the page background."""
    return sum(pixel(x, y) != PAGE_BACKGROUND for y in range(top, bottom) for x in range(left, right))


def stamp_inked(pixel):
    """How much of the footer stamp is written: the page writes it at the end of every drawing of a
    status, and it is blank before the first, whatever the tier."""
    return inked(pixel, *STAMP)


def window_picture(foreign, width, height):
    """(pixel(x, y), pixbuf) of the window as it is on screen, or None."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk

    image = Gdk.pixbuf_get_from_window(foreign, 0, 0, width, height)
    if image is None:
        return None
    data, stride, channels = image.get_pixels(), image.get_rowstride(), image.get_n_channels()

    def pixel(x, y):
        i = y * stride + x * channels
        return (data[i], data[i + 1], data[i + 2])

    return pixel, image


def page_drawn_probe(session, window, screenshot):
    """A probe that gives the window's picture once the page has drawn a status in it (the last
    look is kept in screenshot); with `after`, only a drawing whose stamp differs from that
    picture's, so a frozen or stale picture never passes for a new drawing."""
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import Gdk, GdkX11

    display = Gdk.Display.open(session.env["DISPLAY"])
    foreign = GdkX11.X11Window.foreign_new_for_display(display, int(window[0], 16))

    def page_drawn(after=None):
        picture = window_picture(foreign, 900, 588)
        if picture is None:
            return None
        pixel, shot = picture
        # The last look is kept, to show what was there if the page never came.
        shot.savev(screenshot, "png", [], [])
        # An empty view is white: the page shows its background.
        background = sum(pixel(x, y) == PAGE_BACKGROUND
                         for y in range(0, 588, 4) for x in range(0, 900, 4))
        if background < 0.1 * (225 * 147) or stamp_inked(pixel) <= 20:
            return None
        stamp = [pixel(x, y) for y in range(STAMP[1], STAMP[3]) for x in range(STAMP[0], STAMP[2])]
        if after is not None and stamp == after.stamp:
            return None
        return DrawnPage(shot, stamp)

    return page_drawn


class DrawnPage:
    """A picture of the drawn page and the pixels of its stamp."""

    def __init__(self, shot, stamp):
        self.shot = shot
        self.stamp = stamp


def check_window(session, program):
    app = session.start([program])
    window = main_window()
    # GTK writes the window's state when it maps it, which may come just after the window is
    # listed: the state is read until it shows, for a bounded time.
    def read_props():
        return subprocess.run(["xprop", "-id", window[0]], capture_output=True, text=True).stdout

    def kept_above():
        text = read_props()
        return text if "_NET_WM_STATE_ABOVE" in text else None
    try:
        props = wait_for("the window's state", kept_above, STEP_SECONDS)
    except Failure:
        raise Failure("the window is not kept above:\n" + read_props())
    motif = next((l for l in props.splitlines() if l.startswith("_MOTIF_WM_HINTS")), "")
    fields = [f.strip() for f in motif.split("=", 1)[-1].split(",")]
    if len(fields) < 3 or int(fields[0], 16) & 2 == 0 or int(fields[2], 16) != 0:
        raise Failure("the window is decorated: " + motif)
    print("window", window, "above, undecorated")

    screenshot = os.path.abspath("quorvane-window.png")
    page_drawn = page_drawn_probe(session, window, screenshot)

    wait_for("the page to be drawn (see %s)" % screenshot, page_drawn, PAGE_SECONDS)
    print("page drawn; screenshot in", screenshot)
    if app.poll() is not None:
        raise Failure("the program ended early with code %d" % app.returncode)

    # A web process that ends is replaced and the page drawn again, not left frozen or blank.
    killed = wait_for("the web process", lambda: web_processes(app.pid), STEP_SECONDS)
    # The picture just before: a picture frozen by the kill keeps its stamp.
    drawn = page_drawn()
    for pid in killed:
        os.kill(pid, signal.SIGKILL)
    wait_for("a new web process after the old one was killed",
             lambda: set(web_processes(app.pid)) - set(killed), START_SECONDS)
    wait_for("the page to be drawn again (see %s)" % screenshot,
             lambda: page_drawn(after=drawn), PAGE_SECONDS)
    print("web process killed, page drawn again")

    # No tray host: hidden, the window could not be brought back, so the close leaves it on screen
    # (minimised where a window manager is there to do it).
    request_close(int(window[0], 16))
    time.sleep(3)
    if app.poll() is not None:
        raise Failure("the program ended on a close with code %d" % app.returncode)
    if map_state(window[0]) != "IsViewable":
        raise Failure("a close without a tray host took the window off screen: " +
                      map_state(window[0]))
    print("close without a tray host kept the window on screen")


def viewable_top_windows():
    """Ids of the root's children that are on screen, menus and other popups included."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    ids = [line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")]
    return {w for w in ids if map_state(w) == "IsViewable"}


def check_context_menu(session, program):
    """A right click on the page opens no browser menu."""
    app = session.start([program])
    window = main_window()
    screenshot = os.path.abspath("quorvane-context-menu.png")
    wait_for("the page to be drawn (see %s)" % screenshot,
             page_drawn_probe(session, window, screenshot), PAGE_SECONDS)
    before = viewable_top_windows()
    subprocess.run(["xdotool", "mousemove", "--window", window[0], "450", "300",
                    "click", "3"], env=session.env, check=True)
    time.sleep(3)
    opened = viewable_top_windows() - before
    if opened:
        raise Failure("a right click opened %s" % ", ".join(sorted(opened)))
    if app.poll() is not None:
        raise Failure("the program ended with code %d" % app.returncode)
    print("a right click opened no menu")


def watcher_main(registered_file):
    """A StatusNotifierWatcher that writes each registered item as "sender path"."""
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    class Watcher(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, "/StatusNotifierWatcher")
            self.items = []

        @dbus.service.method(WATCHER_NAME, in_signature="s", sender_keyword="sender")
        def RegisterStatusNotifierItem(self, service, sender=None):
            path = service if service.startswith("/") else "/StatusNotifierItem"
            owner = sender if service.startswith("/") else service
            self.items.append(owner + path)
            with open(registered_file, "a") as out:
                out.write("%s %s\n" % (owner, path))
            self.StatusNotifierItemRegistered(owner + path)

        @dbus.service.method(WATCHER_NAME, in_signature="s")
        def RegisterStatusNotifierHost(self, service):
            pass

        @dbus.service.signal(WATCHER_NAME, signature="s")
        def StatusNotifierItemRegistered(self, item):
            pass

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
        def Get(self, interface, name):
            return self.GetAll(interface)[name]

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return {
                "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0),
            }

    watcher = Watcher()
    name = dbus.service.BusName(WATCHER_NAME, bus)
    GLib.MainLoop().run()
    del watcher, name


def start_watcher(session):
    """Our StatusNotifierWatcher on the session bus: its process, and the file it writes each
    registration to."""
    import dbus

    registered = os.path.join(session.root, "registered")
    watcher = session.start([sys.executable, os.path.abspath(__file__), "watcher", registered])
    bus = dbus.SessionBus()
    wait_for("the watcher", lambda: bus.name_has_owner(WATCHER_NAME), START_SECONDS)
    return watcher, registered


def click_close_without_host(page, close):
    """The page's close button with no tray host: the window is minimised (asked of the window
    manager), never hidden, since nothing could bring a hidden window back."""
    requests = IconifyRequests()
    try:
        page.click(close)
        wait_for("the close button to ask for the window to be minimised",
                 lambda: requests.seen(int(page.wid, 16)), STEP_SECONDS)
    finally:
        requests.close()
    time.sleep(1)
    if map_state(page.wid) != "IsViewable":
        raise Failure("the close button without a tray host took the window off screen: " +
                      map_state(page.wid))
    print("close button without a tray host minimised the window")


def check_tray(session, program):
    import dbus

    app, registered, watcher = start_with_tray(session, program)
    bus = dbus.SessionBus()
    sender, path = open(registered).read().splitlines()[0].split()
    item = bus.get_object(sender, path)
    props = dbus.Interface(item, dbus.PROPERTIES_IFACE)
    title = str(props.Get(ITEM_INTERFACE, "Title"))
    if title != "Quorvane":
        raise Failure("tray title is %r" % title)
    # Each tick may re-tint the icon for a new tier (a loaded machine is no longer Easy), which
    # replaces the file under a new name: the name the item gives is read until its file is there
    # and holds a whole icon.
    faults = []

    def current_icon():
        name = str(props.Get(ITEM_INTERFACE, "IconName"))
        fault = icon_fault(name)
        faults[:] = [fault] if fault else []
        return None if fault else name
    try:
        icon = wait_for("a tray icon", current_icon, STEP_SECONDS)
    except Failure:
        raise Failure("no good tray icon: %s" % "; ".join(faults))
    print("tray title", title, "icon", icon)

    menu_path = str(props.Get(ITEM_INTERFACE, "Menu"))
    menu = dbus.Interface(bus.get_object(sender, menu_path), MENU_INTERFACE)
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
    items = [(int(child[0]), str(child[1].get("label", "")).replace("_", ""))
             for child in layout[2] if str(child[1].get("type", "standard")) != "separator"]
    labels = [label for _, label in items]
    if labels != ["Show", "Quit Quorvane"]:
        raise Failure("tray menu is %r" % labels)
    print("tray menu", labels)

    def click_menu(item_id):
        menu.Event(item_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))

    # With a host showing the icon, the window manager's close and the page's close button hide
    # the window into the tray, and "Show" brings it back.
    show_id = items[0][0]
    window = main_window()
    hide_by_close(window)
    print("close with a tray host hid the window")
    click_menu(show_id)
    wait_for("Show to bring the window back", lambda: map_state(window[0]) == "IsViewable", STEP_SECONDS)
    from page_shapes_test import CLOSE, Window, real_status_drawn
    page = Window(session, window[0])
    wait_for("the page to draw", lambda: real_status_drawn(page), PAGE_SECONDS)
    page.click(CLOSE)
    wait_for("the close button to hide the window", lambda: map_state(window[0]) == "IsUnMapped",
             STEP_SECONDS)
    print("close button with a tray host hid the window")
    click_menu(show_id)
    wait_for("Show to bring the window back", lambda: map_state(window[0]) == "IsViewable", STEP_SECONDS)
    print("Show brought the window back")

    # The host goes: the close button minimises instead, and the menu, which the program still
    # serves, brings the window back.
    os.killpg(watcher.pid, signal.SIGTERM)
    watcher.wait(timeout=STEP_SECONDS)
    wait_for("the watcher's name to go", lambda: not bus.name_has_owner(WATCHER_NAME),
             STEP_SECONDS)
    # The program hears of it on the same bus, a moment later.
    time.sleep(2)
    click_close_without_host(page, CLOSE)
    click_menu(show_id)
    time.sleep(1)
    if map_state(window[0]) != "IsViewable":
        raise Failure("Show after a minimise left the window off screen")
    print("Show after the minimise kept the window on screen")

    click_menu(items[1][0])
    code = exit_code(app, STEP_SECONDS, "the program did not end after Quit Quorvane")
    if code != 0:
        raise Failure("the program ended with code %d after Quit Quorvane" % code)
    print("Quit Quorvane ended the program with code 0")


def start_with_tray(session, program):
    """Starts the program beside a StatusNotifierWatcher; gives the program, the file where the
    watcher writes each registered item, and the watcher."""
    watcher, registered = start_watcher(session)
    app = session.start([program])
    wait_for("the tray item", lambda: os.path.exists(registered) and
             open(registered).read().strip(), START_SECONDS)
    return app, registered, watcher


def hide_by_close(window):
    """Closes the shown window, which a tray host lets the program hide."""
    wait_for("the window to be shown", lambda: map_state(window[0]) == "IsViewable", STEP_SECONDS)
    request_close(int(window[0], 16))
    wait_for("the close to hide the window", lambda: map_state(window[0]) == "IsUnMapped",
             STEP_SECONDS)


def exit_code(process, seconds, failure):
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        raise Failure(failure)


def check_instance(session, program):
    app, registered, _ = start_with_tray(session, program)
    window = main_window()
    hide_by_close(window)
    print("first copy hidden in the tray")

    later = session.start([program])
    code = exit_code(later, START_SECONDS, "the second launch did not end: it runs a second copy")
    if code != 0:
        raise Failure("the second launch ended with code %d" % code)
    wait_for("the first copy's window to show again",
             lambda: map_state(window[0]) == "IsViewable", STEP_SECONDS)
    if app.poll() is not None:
        raise Failure("the first copy ended with code %d" % app.returncode)
    windows = [w for w in x_windows() if w[1] == "Quorvane" and w[2:] == (900, 588)]
    if len(windows) != 1:
        raise Failure("%d Quorvane windows: %r" % (len(windows), windows))
    items = open(registered).read().strip().splitlines()
    if len(items) != 1:
        raise Failure("%d tray items: %r" % (len(items), items))
    print("second launch ended with 0; the first copy's window shows, the only one")

    # A stopped copy answers nothing: the launch says so within its patience and ends with 1.
    os.kill(app.pid, signal.SIGSTOP)
    try:
        later = session.start([program], stderr=subprocess.PIPE, text=True)
        code = exit_code(later, 30, "the launch beside a stopped copy did not end")
        errors = later.stderr.read()
    finally:
        os.kill(app.pid, signal.SIGCONT)
    if code != 1 or "Quorvane is already running but does not answer" not in errors:
        raise Failure("beside a stopped copy the launch ended with %d: %r" % (code, errors))
    print("a launch beside a stopped copy said it does not answer and ended with 1")

    # A launch right after "Quit Quorvane" finds the lock given up and runs as the first copy.
    import dbus
    bus = dbus.SessionBus()
    sender, path = items[0].split()
    props = dbus.Interface(bus.get_object(sender, path), dbus.PROPERTIES_IFACE)
    menu = dbus.Interface(bus.get_object(sender, str(props.Get(ITEM_INTERFACE, "Menu"))),
                          MENU_INTERFACE)
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
    quit_ids = [int(child[0]) for child in layout[2]
                if str(child[1].get("label", "")).replace("_", "") == "Quit Quorvane"]
    menu.Event(quit_ids[0], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
    later = session.start([program])
    code = exit_code(app, 15, "the first copy did not end after Quit Quorvane")
    if code != 0:
        raise Failure("the first copy ended with code %d after Quit Quorvane" % code)
    wait_for("the later launch's window",
             lambda: later.poll() is not None or
             [w for w in x_windows() if w[1] == "Quorvane" and w[2:] == (900, 588)], 30)
    if later.poll() is not None:
        raise Failure("the launch after Quit Quorvane ended with code %d" % later.returncode)
    print("a launch right after Quit Quorvane runs as the first copy")


def icon_fault(path):
    """What is wrong with the tray icon's file, or None: a 32 x 32 RGBA image, not empty, every
    pixel that shows one tier's tint."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib

    if not os.path.isfile(path):
        return "%r is not a file" % path
    try:
        image = GdkPixbuf.Pixbuf.new_from_file(path)
    except GLib.Error as error:
        return "%r is not an image: %s" % (path, error.message)
    if (image.get_width(), image.get_height()) != (32, 32) or not image.get_has_alpha():
        return "%r is not a 32 x 32 RGBA image" % path
    data, stride = image.get_pixels(), image.get_rowstride()
    shown = {tuple(data[y * stride + x * 4:y * stride + x * 4 + 3])
             for y in range(32) for x in range(32) if data[y * stride + x * 4 + 3]}
    if not shown:
        return "%r is empty" % path
    if len(shown) != 1 or next(iter(shown)) not in TIER_TINTS.values():
        return "%r shows %r, not one tier's tint" % (path, sorted(shown)[:4])
    return None


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "watcher":
        watcher_main(sys.argv[2])
        return 0
    checks = {"window": check_window, "tray": check_tray, "context-menu": check_context_menu,
              "instance": check_instance}
    if len(sys.argv) != 3 or sys.argv[1] not in checks:
        print(__doc__)
        return 2
    return run_check(checks[sys.argv[1]], os.path.abspath(sys.argv[2]))


def run_check(check, *args, bus_and_x=True):
    """Runs check(session, *args) in a new session with its X server (without one, and outside any
    session bus, when not bus_and_x); gives the exit code."""
    if bus_and_x and "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        print("run inside dbus-run-session")
        return 2
    session = Session()
    try:
        if bus_and_x:
            session.start_x()
        check(session, *args)
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        session.end()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
