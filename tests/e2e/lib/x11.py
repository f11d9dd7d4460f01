#!/usr/bin/env python3
"""Window-manager stand-in for the e2e tests (Xvfb runs without one).

  x11.py state TITLE   prints "mapped", "unmapped" or "none" for the top-level window TITLE
  x11.py close TITLE   asks that window to close the way a window manager does
                       (WM_PROTOCOLS / WM_DELETE_WINDOW); exits 1 when there is no such window
  x11.py close-watch TITLE
                       the same for the largest shown window TITLE, then prints what the
                       program did within 5 s: "hidden" (it unmapped the window),
                       "minimised" (it asked the window manager to iconify it) or "nothing"
  x11.py taskbar TITLE prints "skipped" when the largest shown window TITLE asks to stay out of
                       the taskbar (_NET_WM_STATE_SKIP_TASKBAR), else "listed"
  x11.py icon TITLE    prints one line per picture in the _NET_WM_ICON of the largest mapped
                       window TITLE (the tray has a small one of the same title): its width,
                       height and the #RRGGBB colour at the middle of its top fifth
  x11.py ctrl-q TITLE  gives that window the keyboard focus and types Ctrl+Q, as a person does
  x11.py class TITLE   prints the WM_CLASS of the largest shown window TITLE: "name class"
  x11.py shot TITLE    writes the picture of the largest shown window TITLE to standard
                       output: a line "WIDTH HEIGHT", then its pixels, 4 bytes each
  x11.py type TITLE TEXT
                       gives the largest shown window TITLE the keyboard focus and types TEXT
                       (letters and digits), as a person does
  x11.py xembed-tray - owns the XEmbed tray selection of screen 0 until it is ended, as a
                       desktop's tray does (it takes no icon in), and prints "ready"
"""
import ctypes
import select
import sys
import time

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", Window), ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
    ]


class XUnmapEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("event", Window), ("window", Window),
        ("from_configure", ctypes.c_int),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent),
                ("xunmap", XUnmapEvent), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
UNMAP_NOTIFY = 18
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
ICONIC_STATE = 3


x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = Window
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                         ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
x.XInternAtom.restype = Atom
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(XEvent)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XFree.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
    ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]


def top_level_windows(display, title):
    root = x.XDefaultRootWindow(display)
    root_out, parent = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    if not x.XQueryTree(display, root, ctypes.byref(root_out), ctypes.byref(parent),
                        ctypes.byref(children), ctypes.byref(count)):
        return []
    found = []
    for i in range(count.value):
        name = ctypes.c_char_p()
        if x.XFetchName(display, children[i], ctypes.byref(name)) and name.value is not None:
            if name.value.decode("utf-8", "replace") == title:
                found.append(children[i])
    if children:
        x.XFree(children)
    return found


def icon_pictures(display, window):
    """The (width, height, ARGB values) pictures of _NET_WM_ICON; Xlib hands 32-bit items
    over as longs."""
    atom = x.XInternAtom(display, b"_NET_WM_ICON", 0)
    actual_type, actual_format = Atom(), ctypes.c_int()
    count, remaining = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    if x.XGetWindowProperty(display, window, atom, 0, 1 << 24, 0, 0, ctypes.byref(actual_type),
                            ctypes.byref(actual_format), ctypes.byref(count),
                            ctypes.byref(remaining), ctypes.byref(data)) != 0 or not data:
        return []
    longs = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
    items = [longs[i] & 0xFFFFFFFF for i in range(count.value)]
    x.XFree(data)
    pictures = []
    while len(items) >= 2:
        width, height = items[0], items[1]
        pictures.append((width, height, items[2:2 + width * height]))
        items = items[2 + width * height:]
    return pictures


def send_close(display, windows):
    protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    for w in windows:
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = w
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = delete
        event.xclient.data[1] = 0  # CurrentTime
        x.XSendEvent(display, w, 0, 0, ctypes.byref(event))
    x.XFlush(display)


# A program hides its window by unmapping it (the root hears UnmapNotify) and asks for it to be
# minimised with a WM_CHANGE_STATE message to the root; both reach a client that listens to the
# root's substructure, as a window manager does.
def watch_after_close(display, windows, seconds=5.0):
    root = x.XDefaultRootWindow(display)
    change_state = x.XInternAtom(display, b"WM_CHANGE_STATE", 0)
    x.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
    x.XSync(display, 0)
    send_close(display, windows)
    fd = x.XConnectionNumber(display)
    deadline = time.monotonic() + seconds
    event = XEvent()
    while True:
        while x.XPending(display):
            x.XNextEvent(display, ctypes.byref(event))
            if event.type == UNMAP_NOTIFY and event.xunmap.window in windows:
                return "hidden"
            if (event.type == CLIENT_MESSAGE and event.xclient.window in windows
                    and event.xclient.message_type == change_state
                    and event.xclient.data[0] == ICONIC_STATE):
                return "minimised"
        left = deadline - time.monotonic()
        if left <= 0:
            return "nothing"
        select.select([fd], [], [], left)


def skips_taskbar(display, window):
    state = x.XInternAtom(display, b"_NET_WM_STATE", 0)
    skip = x.XInternAtom(display, b"_NET_WM_STATE_SKIP_TASKBAR", 0)
    kind, fmt = Atom(), ctypes.c_int()
    count, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    XA_ATOM = 4
    if x.XGetWindowProperty(display, window, state, 0, 64, 0, XA_ATOM, ctypes.byref(kind),
                            ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                            ctypes.byref(data)) != 0 or not data:
        return False
    atoms = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
    found = any(atoms[i] == skip for i in range(count.value))
    x.XFree(data)
    return found


IS_VIEWABLE = 2


def map_state(display, window):
    attrs = XWindowAttributes()
    if not x.XGetWindowAttributes(display, window, ctypes.byref(attrs)):
        return 0
    return attrs.map_state


def window_area(display, window):
    attrs = XWindowAttributes()
    if not x.XGetWindowAttributes(display, window, ctypes.byref(attrs)):
        return 0
    return attrs.width * attrs.height


def focus_for_keys(display, window):
    """Gives WINDOW the keyboard focus, as a click does; returns the XTest library to type with."""
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
    x.XSync(display, 0)
    time.sleep(0.2)
    return xtst


def type_ctrl_q(display, window):
    xtst = focus_for_keys(display, window)
    control = x.XKeysymToKeycode(display, 0xFFE3)  # Control_L
    q = x.XKeysymToKeycode(display, 0x71)
    for code, down in ((control, 1), (q, 1), (q, 0), (control, 0)):
        xtst.XTestFakeKeyEvent(display, code, down, 0)
    x.XSync(display, 0)


def type_text(display, window, text):
    xtst = focus_for_keys(display, window)
    for char in text:
        code = x.XKeysymToKeycode(display, ord(char))  # Latin-1 keysyms are the characters
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x.XSync(display, 0)
        time.sleep(0.02)


def own_xembed_tray(display):
    x.XCreateSimpleWindow.restype = Window
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                      ctypes.c_ulong, ctypes.c_ulong]
    x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, Atom, Window, ctypes.c_ulong]
    x.XGetSelectionOwner.restype = Window
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]
    root = x.XDefaultRootWindow(display)
    window = x.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    selection = x.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0)
    x.XSetSelectionOwner(display, selection, window, 0)
    x.XSync(display, 0)
    if x.XGetSelectionOwner(display, selection) != window:
        print("the tray selection is taken", file=sys.stderr)
        return 1
    print("ready", flush=True)
    event = XEvent()
    while True:
        x.XNextEvent(display, ctypes.byref(event))


class XClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]


def class_hint(display, window):
    x.XGetClassHint.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XClassHint)]
    hint = XClassHint()
    if not x.XGetClassHint(display, window, ctypes.byref(hint)):
        return ""
    name = (hint.res_name or b"").decode("utf-8", "replace")
    klass = (hint.res_class or b"").decode("utf-8", "replace")
    return f"{name} {klass}"


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


def window_picture(display, window):
    """The window's pixels as (width, height, bytes), 4 bytes a pixel (24-bit visuals)."""
    attrs = XWindowAttributes()
    if not x.XGetWindowAttributes(display, window, ctypes.byref(attrs)):
        return None
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    image = x.XGetImage(display, window, 0, 0, attrs.width, attrs.height, 0xFFFFFFFF, 2)
    if not image:
        return None
    img = image.contents
    if img.bits_per_pixel != 32:
        return None
    data = bytearray()
    for row in range(img.height):
        data += ctypes.string_at(img.data + row * img.bytes_per_line, img.width * 4)
    return img.width, img.height, bytes(data)


def main():
    commands = ("state", "close", "close-watch", "taskbar", "icon", "ctrl-q", "xembed-tray",
                "class", "shot", "type")
    wanted = 4 if len(sys.argv) > 1 and sys.argv[1] == "type" else 3
    if len(sys.argv) != wanted or sys.argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    display = x.XOpenDisplay(None)
    if not display:
        print("cannot open the display", file=sys.stderr)
        return 2
    if sys.argv[1] == "xembed-tray":
        return own_xembed_tray(display)
    windows = top_level_windows(display, sys.argv[2])
    if sys.argv[1] == "state":
        if not windows:
            print("none")
            return 0
        mapped = any(map_state(display, w) != 0 for w in windows)
        print("mapped" if mapped else "unmapped")
        return 0
    if not windows:
        print("no window titled " + sys.argv[2], file=sys.stderr)
        return 1
    if sys.argv[1] in ("class", "shot", "type"):
        shown = [w for w in windows if map_state(display, w) == IS_VIEWABLE]
        if not shown:
            print("no shown window titled " + sys.argv[2], file=sys.stderr)
            return 1
        main_window = max(shown, key=lambda w: window_area(display, w))
        if sys.argv[1] == "class":
            print(class_hint(display, main_window))
            return 0
        if sys.argv[1] == "type":
            type_text(display, main_window, sys.argv[3])
            return 0
        picture = window_picture(display, main_window)
        if picture is None:
            print("cannot read the window's picture", file=sys.stderr)
            return 1
        width, height, data = picture
        sys.stdout.buffer.write(f"{width} {height}\n".encode() + data)
        return 0
    if sys.argv[1] in ("close-watch", "taskbar"):
        # The main window: the tray's status icon may have a small one of the same title.
        shown = [w for w in windows if map_state(display, w) == IS_VIEWABLE]
        if not shown:
            print("no shown window titled " + sys.argv[2], file=sys.stderr)
            return 1
        main_window = max(shown, key=lambda w: window_area(display, w))
        if sys.argv[1] == "close-watch":
            print(watch_after_close(display, [main_window]))
        else:
            print("skipped" if skips_taskbar(display, main_window) else "listed")
        return 0
    if sys.argv[1] == "icon":
        shown = []
        for w in windows:
            attrs = XWindowAttributes()
            if x.XGetWindowAttributes(display, w, ctypes.byref(attrs)) and attrs.map_state != 0:
                shown.append((attrs.width * attrs.height, w))
        if not shown:
            print("no mapped window titled " + sys.argv[2], file=sys.stderr)
            return 1
        for width, height, pixels in icon_pictures(display, max(shown)[1]):
            argb = pixels[(height // 5) * width + width // 2]
            print(f"{width} {height} #{argb & 0xFFFFFF:06X}")
        return 0
    if sys.argv[1] == "ctrl-q":
        viewable = [w for w in windows if map_state(display, w) == IS_VIEWABLE]
        if not viewable:
            print("no shown window titled " + sys.argv[2], file=sys.stderr)
            return 1
        type_ctrl_q(display, viewable[0])
        return 0
    send_close(display, windows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
