"""What the bus clients of these tests share: the time a call may take, serving the client's
own bus traffic, waiting on a condition, finding a running application by its process, and
reading what the game stored in its settings."""
import json
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

# What is checked is what the game answers, not how fast: a reader's edit waits for the game's
# main loop, which a sanitized build on a busy machine may keep longer than libatspi's own limit
# of 0.8 s for a call (a question is answered beside the loop and needs none of this).
Atspi.set_timeout(20000, 20000)


def pump(seconds=0.0):
    """Serves the client's own bus traffic (events) for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(condition, limit):
    """The condition's first true value within `limit` seconds, else None."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        pump(0.1)
    return None


def wait_until(what, condition, fail, limit=60.0):
    """The condition's first true value, or `fail` when it stays false for `limit` seconds."""
    value = wait_for(condition, limit)
    if not value:
        fail("timed out waiting for " + what)
    return value


def application(pid):
    """The accessible application of that process, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def stored(settings_path, key):
    """The value the game's settings file holds for `key`, or None."""
    try:
        with open(settings_path, encoding="utf-8") as f:
            return json.load(f).get(key)
    except (OSError, ValueError):
        return None
