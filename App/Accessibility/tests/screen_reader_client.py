#!/usr/bin/python3
"""A screen reader's view of one running game, over the accessibility bus.

screen_reader_client.py <phase> <pid> <log> <settings.json>

The phases:
  menu  - the main menu: its tree, focus events while Tab moves, a switch and the name field
          operated through the bus, the account and support sheet opened and closed, and PLAY
          clicked until the match starts.
  paused - a hosted match paused: the pause screen.
  join   - then a join request over it: the card, ACCEPT and RESUME clicked through the bus,
           and the round-over screen.

Exits non-zero with a message on the first check that fails.
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

import atspi_client  # noqa: E402
from atspi_client import pump  # noqa: E402

phase, pid, log_path, settings_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_until(what, condition, limit=60.0):
    return atspi_client.wait_until(what, condition, fail, limit)


def game_app():
    return atspi_client.application(pid)


ROLES = {
    pyatspi.ROLE_FRAME: "frame",
    pyatspi.ROLE_PANEL: "panel",
    pyatspi.ROLE_DIALOG: "dialog",
    pyatspi.ROLE_HEADING: "heading",
    pyatspi.ROLE_LABEL: "label",
    pyatspi.ROLE_PUSH_BUTTON: "button",
    pyatspi.ROLE_TOGGLE_BUTTON: "toggle",
    pyatspi.ROLE_RADIO_BUTTON: "radio",
    pyatspi.ROLE_ENTRY: "entry",
}


class Seen:
    """One accessible object as read now."""

    def __init__(self, acc, depth):
        self.acc = acc
        self.depth = depth
        self.role = ROLES.get(acc.getRole(), acc.getRoleName())
        self.name = acc.name
        states = acc.getState()
        self.enabled = states.contains(pyatspi.STATE_ENABLED) and states.contains(
            pyatspi.STATE_SENSITIVE)
        self.focused = states.contains(pyatspi.STATE_FOCUSED)
        self.focusable = states.contains(pyatspi.STATE_FOCUSABLE)
        self.showing = states.contains(pyatspi.STATE_SHOWING)
        self.selected = states.contains(pyatspi.STATE_SELECTED)
        self.checked = states.contains(pyatspi.STATE_CHECKED)
        self.modal = states.contains(pyatspi.STATE_MODAL)
        attributes = dict(a.split(":", 1) for a in acc.getAttributes() if ":" in a)
        self.id = attributes.get("id")
        self.value = None
        self.text = None
        if self.role == "toggle":
            self.value = acc.queryValue().currentValue
            self.value_text = Atspi.Value.get_text(acc)
        if self.role == "entry":
            self.text = acc.queryText().getText(0, -1)

    def __repr__(self):
        return "%s%s %r%s" % ("  " * self.depth, self.role, self.name,
                              " [%s]" % self.id if self.id else "")


def walk():
    """Every object under the game's window, parents first, read afresh."""
    app = game_app()
    if app is None:
        return []
    app.clear_cache()
    out = []

    def visit(acc, depth):
        out.append(Seen(acc, depth))
        for child in acc:
            if child is not None:
                visit(child, depth + 1)

    # A screen that changes while it is read takes objects away under the walk: read again.
    try:
        for window in app:
            visit(window, 0)
    except GLib.Error:
        return []
    return out


def find(tree, role, name):
    return next((s for s in tree if s.role == role and s.name == name), None)


def tree_with(role, name):
    """The tree read now when it holds that object, else None (for waiting on it)."""
    tree = walk()
    return tree if find(tree, role, name) else None


def reads(role, name, **states):
    """Whether the object reads so now."""
    seen = find(walk(), role, name)
    return seen is not None and all(getattr(seen, k) == v for k, v in states.items())


def expect(tree, role, name, **states):
    seen = find(tree, role, name)
    if seen is None:
        fail("no %s %r in:\n%s" % (role, name, "\n".join(map(repr, tree))))
    for state, wanted in states.items():
        if getattr(seen, state) != wanted:
            fail("%s %r: %s is %r, not %r" % (role, name, state, getattr(seen, state), wanted))
    return seen


def every_control_reads_well(tree):
    for s in tree:
        if s.role in ("button", "toggle", "radio", "entry"):
            if not s.name or not s.id or not s.focusable or not s.showing:
                fail("control without a name, id, focus or showing: %r" % s)
            if s.role == "toggle" and s.value_text != ("On" if s.checked else "Off"):
                fail("switch %r reads %r" % (s.name, s.value_text))
            if s.role == "toggle" and s.value != (1.0 if s.checked else 0.0):
                fail("switch %r has value %r" % (s.name, s.value))


def click(tree, role, name):
    seen = expect(tree, role, name)
    if not seen.acc.queryAction().doAction(0):
        fail("click on %s %r refused" % (role, name))


def log_has(text):
    with open(log_path, encoding="utf-8", errors="replace") as log:
        return text in log.read()


def stored(key):
    try:
        with open(settings_path, encoding="utf-8") as f:
            return json.load(f).get(key)
    except (OSError, ValueError):
        return None


def menu_phase():
    # The game sends only the events that some client listens to, and learns of a new
    # listener through the registry: listen before anything happens.
    focus_events = []

    def on_focus(event):
        if event.detail1 == 1:
            focus_events.append(event.source.name)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    tree = wait_until("the main menu", lambda: tree_with("button", "Play"))
    expect(tree, "frame", "Rumblefield")
    for heading in ("Play", "Network", "Games On Your Network", "Settings"):
        expect(tree, "heading", heading)
    expect(tree, "label", "Rumblefield")
    expect(tree, "radio", "Arena: Small", selected=True, checked=True)
    expect(tree, "radio", "Arena: Large", selected=False)
    expect(tree, "radio", "Driving: Simple", selected=True)
    expect(tree, "toggle", "Mute", checked=False, value_text="Off", enabled=True)
    expect(tree, "toggle", "Share on local network", checked=True, value_text="On")
    expect(tree, "entry", "Name", text="Reader")
    expect(tree, "button", "Play", enabled=True, focused=False)
    expect(tree, "button", "Account & Support", enabled=True)
    every_control_reads_well(tree)
    print("main menu: %d objects" % len(tree))
    pump(1.0)

    # Tab moves the focus through the controls in reading order; each move is an event. The
    # first Tab only shows that the window has the keyboard.
    order = [s.name for s in tree if s.focusable and s.enabled]

    def focused_now():
        return next((s.name for s in walk() if s.focused), None)

    pyatspi.Registry.generateKeyboardEvent(0xFF09, None, pyatspi.KEY_SYM)  # Tab
    first = wait_until("the keyboard focus", focused_now, 30)
    pump(2.0)
    focus_events.clear()
    for moves in range(1, 4):
        pyatspi.Registry.generateKeyboardEvent(0xFF09, None, pyatspi.KEY_SYM)
        wait_until("focus event %d" % moves, lambda: len(focus_events) >= moves, 20)
    at = order.index(first)
    if focus_events != order[at + 1:at + 4]:
        fail("focus went %r, not %r" % (focus_events, order[at + 1:at + 4]))
    tree = walk()
    expect(tree, "radio", focus_events[-1], focused=True)
    expect(tree, "radio", first, focused=False)
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    print("focus followed: %s" % ", ".join([first] + focus_events))

    # A switch toggled through the bus stores its setting once.
    if stored("isMuted") not in (None, False):
        fail("muted before the test")
    click(tree, "toggle", "Mute")
    wait_until("the switch to read On",
               lambda: reads("toggle", "Mute", checked=True, value_text="On"), 20)
    wait_until("the stored mute", lambda: stored("isMuted") is True, 20)
    pump(1.0)
    if stored("isMuted") is not True or not find(walk(), "toggle", "Mute").checked:
        fail("the switch changed more than once")
    print("mute switched on through the bus and stored")

    # The name field takes text as if typed.
    expect(walk(), "entry", "Name").acc.queryEditableText().setTextContents("Reader Two")
    wait_until("the stored name", lambda: stored("playerName") == "Reader Two", 20)
    expect(walk(), "entry", "Name", text="Reader Two")

    # The account and support sheet opens as a modal dialog and closes with Done.
    click(walk(), "button", "Account & Support")
    tree = wait_until("the sheet", lambda: tree_with("dialog", "Account & Support"), 20)
    expect(tree, "dialog", "Account & Support", modal=True)
    expect(tree, "heading", "Account & Support")
    expect(tree, "button", "Done", enabled=True)
    expect(tree, "button", "Export Logs")
    expect(tree, "label", "Play works offline. Local network games do not use this service.")
    every_control_reads_well(tree)
    # The sheet's fields take text through the bus: the reply address is stored at once.
    expect(tree, "entry", "What happened?", text="")
    description = expect(tree, "entry", "What happened?")
    description.acc.queryEditableText().setTextContents("It froze")
    wait_until("the description", lambda: reads("entry", "What happened?", text="It froze"), 20)
    address = "reader@example.org"
    reply = expect(walk(), "entry", "Reply email (optional)")
    reply.acc.queryEditableText().setTextContents(address)
    wait_until("the stored reply address",
               lambda: stored("Rumblefield.supportReplyAddress") == address, 20)
    print("sheet read: %d objects" % len(tree))
    click(tree, "button", "Done")
    wait_until("the sheet to close",
               lambda: find(walk(), "dialog", "Account & Support") is None, 20)

    # PLAY through the bus starts the match, and the menu leaves the tree.
    click(walk(), "button", "Play")
    wait_until("the match to start", lambda: log_has("Showing playing"), 60)
    wait_until("the menu to leave", lambda: find(walk(), "button", "Play") is None, 20)
    print("PLAY clicked through the bus: the match started")


def paused_phase():
    tree = wait_until("the pause screen", lambda: tree_with("button", "Resume"), 120)
    expect(tree, "label", "Paused")
    expect(tree, "button", "Restart", enabled=True)
    expect(tree, "button", "Main Menu")
    expect(tree, "toggle", "Mute")
    expect(tree, "heading", "Settings")
    if find(tree, "button", "Account & Support"):
        fail("the pause screen offers the account sheet")
    every_control_reads_well(tree)
    print("pause screen read")


def join_phase():
    tree = wait_until("a join request", lambda: tree_with("button", "Accept"), 120)
    expect(tree, "label", "Client")
    expect(tree, "label", "wants to join")
    expect(tree, "button", "Decline")
    expect(tree, "button", "Resume")
    every_control_reads_well(tree)
    print("join request read")

    click(tree, "button", "Accept")
    tree = wait_until("the pause screen with a player",
                      lambda: tree_with("button", "New Round"), 60)
    expect(tree, "label", "The game continues for the others")
    expect(tree, "button", "End Game")
    if find(tree, "button", "Accept"):
        fail("the card stayed")
    print("accepted through the bus: the pause screen follows")

    click(tree, "button", "Resume")
    tree = wait_until("round over", lambda: tree_with("button", "Play Again"), 120)
    if not any(find(tree, "label", result) for result in ("You Win", "You Lose", "Draw")):
        fail("no result on round over:\n" + "\n".join(map(repr, tree)))
    # End Game while the joined player is still there; a busy machine may have lost it.
    if not (find(tree, "button", "End Game") or find(tree, "button", "Main Menu")):
        fail("no way out of round over:\n" + "\n".join(map(repr, tree)))
    every_control_reads_well(tree)
    print("round over read")


{"menu": menu_phase, "paused": paused_phase, "join": join_phase}[phase]()
print(phase + " phase passed")
