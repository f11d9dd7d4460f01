#!/usr/bin/env python3
"""Reads a running program as a screen reader does, over the accessibility bus (AT-SPI).

  atspi_probe.py APP_NAME...

Listens for focus changes and for what is put into live regions of the applications named (the
program and its window's process are two applications on the bus), and
answers one command per line on stdin with one JSON line on stdout:

  ready       {"ok": true} once the application is on the bus
  focused     {"role": ..., "name": ..., "description": ...} of the element that has the focus
              (the last one reported focused), or {"role": null}
  live        the live-region changes since the last "live": [{"live": "polite", "text": ...}]
  controls    every showing push button, toggle button, link, entry and check box in the
              application's windows: [{"role", "name", "x", "y", "width", "height"}], and the
              frame's extents as {"frame": {...}}
"""
import json
import sys

import pyatspi
from gi.repository import GLib

APPS = set(sys.argv[1:])
focused = None
live_events = []


def attributes(acc):
    try:
        return dict(a.split(":", 1) for a in acc.getAttributes() if ":" in a)
    except Exception:  # an element gone meanwhile
        return {}


def in_app(acc):
    try:
        app = acc.getApplication()
        return app is not None and app.name in APPS
    except Exception:
        return False


def live_of(acc):
    """The politeness of the live region that holds acc, or None."""
    node = acc
    for _ in range(8):
        if node is None:
            return None
        attrs = attributes(node)
        for key in ("container-live", "live"):
            if attrs.get(key) in ("polite", "assertive"):
                return attrs[key]
        try:
            node = node.parent
        except Exception:
            return None
    return None


def on_event(event):
    global focused
    src = event.source
    if not in_app(src):
        return
    if event.type.startswith("object:state-changed:focused"):
        if event.detail1 == 1:
            focused = src
        return
    # A screen reader speaks text put into a live region, and an element added to one.
    text = ""
    if event.type.startswith("object:text-changed:insert"):
        text = event.any_data if isinstance(event.any_data, str) else ""
    elif event.type.startswith("object:children-changed:add") and event.any_data is not None:
        text = text_of(event.any_data)
    else:
        return
    live = live_of(src)
    if live and text.strip():
        live_events.append({"live": live, "text": text.strip()})


def text_of(acc):
    try:
        return acc.queryText().getText(0, -1)
    except Exception:
        return acc.name or ""


def describe(acc):
    if acc is None:
        return {"role": None}
    try:
        return {
            "role": acc.getRoleName(),
            "name": acc.name,
            "description": acc.description,
        }
    except Exception:
        return {"role": None}


CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_LINK,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_PAGE_TAB,
}


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return {"x": e.x, "y": e.y, "width": e.width, "height": e.height}


def app_nodes():
    desktop = pyatspi.Registry.getDesktop(0)
    found = []
    for i in range(desktop.childCount):
        child = desktop.getChildAtIndex(i)
        if child is not None and child.name in APPS:
            found.append(child)
    return found


def controls():
    found = []
    frame = None

    def walk(acc, depth):
        nonlocal frame
        if acc is None or depth > 60:
            return
        try:
            role = acc.getRole()
            states = acc.getState()
        except Exception:
            return
        if role == pyatspi.ROLE_FRAME and frame is None and states.contains(pyatspi.STATE_SHOWING):
            frame = extents(acc)
        if role in CONTROL_ROLES and states.contains(pyatspi.STATE_SHOWING):
            found.append({"role": acc.getRoleName(), "name": acc.name, **extents(acc)})
        for i in range(acc.childCount):
            walk(acc.getChildAtIndex(i), depth + 1)

    for app in app_nodes():
        walk(app, 0)
    return {"frame": frame, "controls": found}


def answer(command):
    global live_events
    if command == "ready":
        return {"ok": len(app_nodes()) > 0}
    if command == "focused":
        return describe(focused)
    if command == "live":
        said, live_events = live_events, []
        return said
    if command == "controls":
        return controls()
    return {"error": f"unknown command {command}"}


def on_stdin(source, condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    try:
        reply = answer(line.strip())
    except Exception as e:  # reported to the test, which fails with it
        reply = {"error": repr(e)}
    sys.stdout.write(json.dumps(reply) + "\n")
    sys.stdout.flush()
    return True


pyatspi.Registry.registerEventListener(
    on_event,
    "object:state-changed:focused",
    "object:text-changed:insert",
    "object:children-changed:add",
)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_stdin)
pyatspi.Registry.start()
