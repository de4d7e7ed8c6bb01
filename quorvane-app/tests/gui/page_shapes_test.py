#!/usr/bin/python3
"""The page's title-bar buttons in the real quorvane-app, in a real X server (Xvfb).

  page_shapes_test.py PROGRAM [SCREENSHOT_DIR]

Run inside dbus-run-session. The page must draw a real status within a few seconds; the collapse
button makes the window 900 x 124, the strip button 360 x 48 without the title bar, the restore
button 900 x 588 again, unfolding a window moved near the bottom of the screen raises it onto the
screen, and the close button, with no tray host here, minimises the window rather than hiding it,
while the program keeps running.
Clicks are real pointer events (XTEST, through xdotool).
"""

import os
import subprocess
import sys
import time

from gui_test import (PAGE_SECONDS, START_SECONDS, STEP_SECONDS, Failure, Session,
                      click_close_without_host, run_check, stamp_inked, wait_for, window_picture,
                      x_windows)

PANEL = (255, 255, 255)  # --panel, the title bar

# Where the buttons sit, in window pixels: four 40-pixel buttons at the right end of the 28-pixel
# title bar; in the taskbar shape the 16-pixel restore button inside the 4-pixel side padding.
COLLAPSE = (900 - 160 + 20, 14)
STRIP = (900 - 120 + 20, 14)
CLOSE = (900 - 40 + 20, 14)
RESTORE = (360 - 4 - 8, 24)


class Window:
    def __init__(self, session, wid):
        import gi
        gi.require_version("Gdk", "3.0")
        gi.require_version("GdkX11", "3.0")
        from gi.repository import Gdk, GdkX11

        self.wid = wid
        self.display = Gdk.Display.open(session.env["DISPLAY"])
        self.foreign = GdkX11.X11Window.foreign_new_for_display(self.display, int(wid, 16))
        self.Gdk = Gdk

    def info(self):
        return subprocess.run(["xwininfo", "-id", self.wid], capture_output=True, text=True).stdout

    def fields(self):
        return dict(line.strip().split(": ", 1) for line in self.info().splitlines()
                    if ": " in line)

    def size(self):
        fields = self.fields()
        return int(fields.get("Width", 0)), int(fields.get("Height", 0))

    def position(self):
        fields = self.fields()
        return (int(fields.get("Absolute upper-left X", -1)),
                int(fields.get("Absolute upper-left Y", -1)))

    def move(self, point):
        subprocess.run(["xdotool", "windowmove", str(int(self.wid, 16)), str(point[0]),
                        str(point[1])], check=True)
        wait_for("the window at %d, %d" % point, lambda: self.position() == point,
                 STEP_SECONDS)

    def mapped(self):
        return "IsViewable" in self.info()

    def click(self, point):
        # The pointer then leaves the window, so that no hover or tooltip shows in the screenshots.
        subprocess.run(["xdotool", "mousemove", "--window", str(int(self.wid, 16)),
                        str(point[0]), str(point[1]), "click", "1", "mousemove", "1270", "790"],
                       check=True)

    def shot(self):
        """(width, height, pixel(x, y), pixbuf) of the window as it is on screen, or None."""
        width, height = self.size()
        picture = window_picture(self.foreign, width, height)
        if picture is None:
            return None
        pixel, image = picture
        return width, height, pixel, image

    def wait_size(self, size, what):
        wait_for(what + " (%d x %d)" % size, lambda: self.size() == size, STEP_SECONDS)
        # Let the page lay itself out in the new size before it is looked at.
        time.sleep(0.5)


def real_status_drawn(window):
    """The footer stamp is written at the end of every drawing and is blank before the first; the
    brand row holds more than the ten characters of "Reading..." (a real brand, or
    "Unknown processor")."""
    shot = window.shot()
    if shot is None:
        return None
    _, _, pixel, image = shot
    stamp = stamp_inked(pixel)
    brand_right = max((x for y in range(148, 162) for x in range(30, 430)
                       if pixel(x, y)[0] < 160), default=0)
    return image if stamp > 20 and brand_right > 130 else None


def has_title_bar(pixel, width):
    """The title bar is a full-width row of the panel colour near the top."""
    return sum(pixel(x, 10) == PANEL for x in range(width)) > width * 0.5


def check(session, program, screenshots):
    app = session.start([program])
    found = wait_for("the window", lambda: next(
        (w for w in x_windows() if w[1] == "Quorvane" and w[2:] == (900, 588)), None), START_SECONDS)
    window = Window(session, found[0])

    image = wait_for("the page to draw a real status", lambda: real_status_drawn(window),
                     PAGE_SECONDS)
    image.savev(os.path.join(screenshots, "program-expanded.png"), "png", [], [])
    print("the page drew a real status")

    window.click(COLLAPSE)
    window.wait_size((900, 124), "the collapsed shape")
    width, _, pixel, image = window.shot()
    image.savev(os.path.join(screenshots, "program-collapsed.png"), "png", [], [])
    if not has_title_bar(pixel, width):
        raise Failure("the collapsed shape lost its title bar")
    print("collapse: 900 x 124 with the title bar")

    window.click(STRIP)
    window.wait_size((360, 48), "the taskbar shape")
    # A loaded machine may show the old picture in the new size for a while: the new shape is
    # looked at until it is drawn.
    def taskbar_drawn():
        shot = window.shot()
        if shot is None:
            return False
        width, _, pixel, image = shot
        image.savev(os.path.join(screenshots, "program-taskbar.png"), "png", [], [])
        return not has_title_bar(pixel, width)
    try:
        wait_for("the taskbar shape", taskbar_drawn, STEP_SECONDS)
    except Failure:
        raise Failure("the taskbar shape shows a title bar")
    print("strip: 360 x 48 without a title bar")

    window.click(RESTORE)
    window.wait_size((900, 588), "the full window")
    print("restore: 900 x 588")

    # Folded, moved near the bottom of the 1280 x 800 screen (no panel here: the work area is the
    # whole screen) and unfolded: the window rises only as far as it must to lie on the screen.
    window.click(COLLAPSE)
    window.wait_size((900, 124), "the collapsed shape")
    window.move((300, 660))
    window.click(COLLAPSE)
    window.wait_size((900, 588), "the full window")
    wait_for("the unfolded window inside the screen at 300, 212",
             lambda: window.position() == (300, 212), STEP_SECONDS)
    print("unfolded near the bottom: moved up to 300, 212")

    click_close_without_host(window, CLOSE)
    if app.poll() is not None:
        raise Failure("closing the window ended the program (code %d)" % app.returncode)
    print("close: the window is minimised and the program runs on")


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    screenshots = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else ".")
    os.makedirs(screenshots, exist_ok=True)
    return run_check(check, program, screenshots)


if __name__ == "__main__":
    sys.exit(main())
