#!/usr/bin/python3
"""A screen reader's view of one running game, over the accessibility bus.

screen_reader_client.py <phase> <pid> <log> <settings.json> [player ready]

<pid> is the game's process id, or a file that will hold it: the menu phase listens before the
game starts and learns its id from that file. The decline and join phases make the file <ready>
once the game knows that they listen: the player's request is to be asked only then.

The phases:
  menu    - started with the game: the window and the focus told once the game is on the bus,
            the main menu's tree (the name field and the label beside it naming each other
            and on one line), keys heard (and one kept) by a listener, focus events while
            Tab moves, typing, the text's boundaries, each character's place and the caret and
            selection put by the reader in the name field, a radio selection and a switch
            told once (an arrow in a selector chooses), the account and support sheet opened
            as an active dialog
            and closed with the focus given back, the focus moved by the reader itself, the
            window made 400 by 300 from outside
            and the wheel turned until Mute comes into sight (SHOWING where each object meets
            the part in sight, and its change told), and PLAY clicked until the arena has
            the focus.
  paused  - a hosted match paused: the pause screen, an active dialog with RESUME focused.
  decline - then a join request over it, told when it comes; its buttons name the player, and
            DECLINE is clicked through the bus.
  join    - another join request: ACCEPT and RESUME clicked through the bus, and round over
            with the player's name in the scoreboard.

Every screen is read once it has settled: a tree read while the game changes it can show a
control twice or miss one.

Exits non-zero with a message on the first check that fails.
"""
import ctypes
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

import atspi_client  # noqa: E402
from atspi_client import pump  # noqa: E402

phase, pid, log_path, settings_path = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]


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
    pyatspi.ROLE_CANVAS: "canvas",
    pyatspi.ROLE_NOTIFICATION: "notification",
}


class Seen:
    """One accessible object as read now."""

    def __init__(self, acc, depth):
        self.acc = acc
        self.depth = depth
        self.role = ROLES.get(acc.getRole(), acc.getRoleName())
        self.name = acc.name
        self.description = acc.description
        states = acc.getState()
        self.enabled = states.contains(pyatspi.STATE_ENABLED) and states.contains(
            pyatspi.STATE_SENSITIVE)
        self.focused = states.contains(pyatspi.STATE_FOCUSED)
        self.focusable = states.contains(pyatspi.STATE_FOCUSABLE)
        self.showing = states.contains(pyatspi.STATE_SHOWING)
        self.selected = states.contains(pyatspi.STATE_SELECTED)
        self.checked = states.contains(pyatspi.STATE_CHECKED)
        self.modal = states.contains(pyatspi.STATE_MODAL)
        self.active = states.contains(pyatspi.STATE_ACTIVE)
        self.extents = tuple(acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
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
    # An object gone answers with an error, or with none of its interfaces.
    try:
        for window in app:
            visit(window, 0)
    except (GLib.Error, NotImplementedError):
        return []
    return out


def find(tree, role, name):
    return next((s for s in tree if s.role == role and s.name == name), None)


def signature(tree):
    return [(s.depth, s.role, s.name, s.id, s.focused, s.checked, s.enabled) for s in tree]


def consistent(tree):
    """No control read twice: a walk over children that changed under it repeats some."""
    ids = [s.id for s in tree if s.id]
    return len(ids) == len(set(ids))


def settled_tree(settle=0.4):
    """The tree once two reads `settle` seconds apart agree and hold no control twice, or None
    while the screen still changes."""
    first = walk()
    pump(settle)
    second = walk()
    if second and signature(first) == signature(second) and consistent(second):
        return second
    return None


def tree_with(role, name):
    """The settled tree when it holds that object, else None (for waiting on it)."""
    tree = settled_tree()
    return tree if tree and find(tree, role, name) else None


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


def related(acc, relation):
    """The role and name of every object that `acc` has this relation to."""
    targets = []
    for r in acc.getRelationSet():
        if r.getRelationType() == relation:
            for i in range(r.getNTargets()):
                target = r.getTarget(i)
                targets.append((ROLES.get(target.getRole(), target.getRoleName()), target.name))
    return targets


def meets(box, area, grown=0):
    """Whether two (x, y, width, height) boxes meet, edges included, `area` grown on every side
    by `grown` pixels."""
    x, y, width, height = box
    ax, ay, aw, ah = area
    return (x <= ax + aw + grown and ax - grown <= x + width and y <= ay + ah + grown and
            ay - grown <= y + height)


def showing_follows_sight(tree):
    """Every object under a screen is SHOWING exactly where its box meets its screen's, the
    part of the window in sight (below the cards for a screen under them), or where it holds
    the focus, as GTK tells a widget in a scrolled window. Boxes are whole pixels: an object
    within a pixel of an edge of the part in sight is left alone."""
    layer = None
    for i, s in enumerate(tree):
        if s.depth == 1:
            layer = s.extents
            continue
        if s.depth < 1:
            continue
        after = next((j for j in range(i + 1, len(tree)) if tree[j].depth <= s.depth), len(tree))
        holds_focus = any(t.focused for t in tree[i:after])
        if meets(s.extents, layer, -1) != meets(s.extents, layer, 1):
            continue
        if s.showing != (meets(s.extents, layer) or holds_focus):
            fail("%r at %r in %r is %sshowing" % (s, s.extents, layer, "" if s.showing else "not "))


def every_control_reads_well(tree):
    showing_follows_sight(tree)
    for s in tree:
        if s.role in ("button", "toggle", "radio", "entry"):
            if not s.name or not s.id or not s.focusable:
                fail("control without a name, id or focus: %r" % s)
            if s.role == "toggle" and s.value_text != ("On" if s.checked else "Off"):
                fail("switch %r reads %r" % (s.name, s.value_text))
            if s.role == "toggle" and s.value != (1.0 if s.checked else 0.0):
                fail("switch %r has value %r" % (s.name, s.value))


def read_pid(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().strip() or None
    except OSError:
        return None


class Events:
    """What the game announced over the bus since listening began, as (kind, role, name,
    detail). An event's source is read when the event is looked at, not in the callback,
    where reading it can fail while the tree changes."""

    KINDS = ("object:state-changed:focused", "window:activate", "object:state-changed:checked",
             "object:value-changed", "object:property-change:accessible-value",
             "object:text-changed:insert", "object:state-changed:showing",
             "object:state-changed:selected", "object:text-caret-moved",
             "object:text-selection-changed")

    def __init__(self):
        self.raw = []
        self.read = []
        for kind in self.KINDS:
            pyatspi.Registry.registerEventListener(self.on_event, kind)

    def on_event(self, event):
        detail = event.any_data if event.type.startswith("object:text-changed") else event.detail1
        self.raw.append((event.type, event.source, detail))

    @property
    def seen(self):
        while self.raw:
            kind, source, detail = self.raw[0]
            try:
                role = ROLES.get(source.getRole(), source.getRoleName())
                name = source.name
            except Exception:  # gone meanwhile
                role, name = None, None
            self.read.append((kind, role, name, detail))
            self.raw.pop(0)
        return self.read

    def of(self, kind, role=None, name=None):
        return [e for e in self.seen if e[0] == kind and role in (None, e[1])
                and name in (None, e[2])]

    def focused(self):
        return [e[2] for e in self.of("object:state-changed:focused") if e[3] == 1]

    def stop(self):
        for kind in self.KINDS:
            pyatspi.Registry.deregisterEventListener(self.on_event, kind)


TAB, SPACE, END = 0xFF09, 0x20, 0xFF57


def press(keysym):
    """A key as a person presses it, through the registry's synthesiser (which holds Shift
    for a symbol that needs it)."""
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def focused_now():
    return next((s for s in walk() if s.focused), None)


def click(tree, role, name):
    seen = expect(tree, role, name)
    if not seen.acc.queryAction().doAction(0):
        fail("click on %s %r refused" % (role, name))


def log_has(text):
    with open(log_path, encoding="utf-8", errors="replace") as log:
        return text in log.read()


def stored(key):
    return atspi_client.stored(settings_path, key)


def resize_window(width, height):
    """Makes the game's window `width` by `height` as an X client can where no window manager
    stands between: the window of the game's process among the root window's children."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                       ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                       ctypes.c_ulong] + [ctypes.c_void_p] * 5
    x11.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        fail("no X display to resize the window on")
    try:
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root),
                       ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", 1)
        found = None
        for i in range(count.value):
            kind, size, items, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), \
                ctypes.c_ulong()
            value = ctypes.POINTER(ctypes.c_ulong)()
            x11.XGetWindowProperty(display, children[i], pid_atom, 0, 1, 0, 6,  # XA_CARDINAL
                                   ctypes.byref(kind), ctypes.byref(size), ctypes.byref(items),
                                   ctypes.byref(left), ctypes.byref(value))
            if items.value == 1 and value[0] == pid:
                found = children[i]
            if value:
                x11.XFree(value)
        if children:
            x11.XFree(children)
        if found is None:
            fail("no window of the game's process")
        x11.XResizeWindow(display, found, width, height)
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)


def frame_extents():
    frame = find(walk(), "frame", "Rumblefield")
    return frame.extents if frame else None


def scrolling_into_sight(events):
    """The main menu in a window 400 by 300: what is in sight is SHOWING, Mute far below is not;
    the wheel over the menu brings Mute into sight, and that is told."""
    resize_window(400, 300)
    wait_until("the window 400 by 300", lambda: (frame_extents() or (0,) * 4)[2:] == (400, 300),
               20)
    tree = wait_until("the menu at 400 by 300",
                      lambda: (lambda t: t if t and find(t, "toggle", "Mute") else None)(
                          settled_tree()), 20)
    window = frame_extents()
    mute = expect(tree, "toggle", "Mute", showing=False)
    if mute.extents[1] < window[1] + window[3]:
        fail("Mute at %r in the window at %r" % (mute.extents, window))
    showing_follows_sight(tree)
    before = len(events.seen)
    notches = 0
    while not reads("toggle", "Mute", showing=True):
        if notches == 60:
            fail("the wheel never brought Mute into sight")
        # Button 5 is the wheel turned toward the player: the menu scrolls down.
        pyatspi.Registry.generateMouseEvent(window[0] + 200, window[1] + 150, "b5c")
        notches += 1
        pump(0.2)
    wait_until("Mute's coming into sight told", lambda: (
        "object:state-changed:showing", "toggle", "Mute", 1) in events.seen[before:], 20)
    tree = wait_until("the scrolled menu", settled_tree, 20)
    expect(tree, "toggle", "Mute", showing=True)
    showing_follows_sight(tree)
    gone = [e for e in events.seen[before:]
            if e[0] == "object:state-changed:showing" and e[3] == 0]
    if not gone:
        fail("nothing told leaving sight")
    resize_window(1280, 800)
    wait_until("the window 1280 by 800",
               lambda: (frame_extents() or (0,) * 4)[2:] == (1280, 800), 20)
    print("400 by 300: %d notches of the wheel brought Mute into sight, told with %d objects "
          "leaving it" % (notches, len(gone)))


def answers_while_the_window_waits():
    """Another X client holds the server (a screenshot tool or a window manager may, for
    seconds): the game's next frame cannot reach the screen meanwhile, and the game still
    answers the reader at once, as a GTK window's bus answers beside its drawing. The server
    stays held until the field has answered, or its call failed on the bus's own timeout."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for name in ("XGrabServer", "XUngrabServer", "XCloseDisplay"):
        getattr(x11, name).argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    field = expect(walk(), "entry", "Name").acc.queryText()
    display = x11.XOpenDisplay(None)
    if not display:
        fail("no X display to hold")
    x11.XGrabServer(display)
    try:
        x11.XSync(display, 0)
        # The menus draw on every frame: by now the game waits on the server in one.
        pump(1.0)
        try:
            answer = (field.getText(0, -1), field.caretOffset)
        except Exception as error:
            answer = error
    finally:
        x11.XUngrabServer(display)
        x11.XCloseDisplay(display)
    if answer != ("Reader Two", 10):
        fail("while another client held the X server, the name field answered %r" % (answer,))
    print("the field answered while the window waited on the X server")

def menu_phase():
    global pid
    # A game started while a reader runs: listen before it starts, then tell that we listen.
    events = Events()
    # A call to the registry after the registrations returns once it has taken them.
    pyatspi.Registry.getDesktop(0).childCount
    pump(0.5)
    with open(pid + ".listening", "w", encoding="utf-8"):
        pass
    pid = int(wait_until("the game's process id", lambda: read_pid(pid), 60))
    tree = wait_until("the main menu", lambda: tree_with("button", "Play"))
    # Started while a reader listens: the window and the focus are told once it is on the bus.
    if not atspi_client.wait_for(lambda: events.of("window:activate", "frame"), 30):
        frame = find(walk(), "frame", "Rumblefield")
        fail("the window's activation was not told; the frame is %s; told: %r" %
             ("active" if frame.active else "inactive", events.seen))
    wait_until("PLAY's focus told", lambda: "Play" in events.focused(), 30)
    expect(tree, "frame", "Rumblefield", active=True)
    for heading in ("Play", "Network", "Games On Your Network", "Settings"):
        expect(tree, "heading", heading)
    for panel in ("Play", "Network", "Settings"):
        expect(tree, "panel", panel)
    expect(tree, "label", "Rumblefield")
    # A selector's choice is checked, as a GTK radio button's is, and not also selected.
    expect(tree, "radio", "Arena: Small", checked=True, selected=False)
    expect(tree, "radio", "Arena: Large", checked=False)
    expect(tree, "radio", "Driving: Simple", checked=True)
    expect(tree, "toggle", "Mute", checked=False, value_text="Off", enabled=True)
    expect(tree, "toggle", "Share on local network", checked=True, value_text="On")
    expect(tree, "entry", "Name", text="Reader")
    # The name field and the label beside it belong together, as a GTK entry and the label
    # whose mnemonic widget it is: each names the other, the field keeps its own name, and
    # the two share one line for flat review.
    label, entry = expect(tree, "label", "Your name"), expect(tree, "entry", "Name")
    relations = (related(label.acc, pyatspi.RELATION_LABEL_FOR),
                 related(entry.acc, pyatspi.RELATION_LABELLED_BY))
    if relations != ([("entry", "Name")], [("label", "Your name")]):
        fail("the name field and its label are related as %r" % (relations,))
    line = [tuple(s.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))[1::2]
            for s in (label, entry)]
    if line[0] != line[1]:
        fail("the label's top and height %r, the field's %r" % tuple(line))
    expect(tree, "button", "Play", enabled=True, focused=True)
    expect(tree, "button", "Account & Support", enabled=True)
    every_control_reads_well(tree)
    print("main menu: %d objects, PLAY focused and told" % len(tree))

    # Every key the window receives reaches a listener first; one it keeps goes no further.
    keys = []
    keep = [True]

    def on_key(event):
        keys.append((event.type, event.event_string))
        return keep[0] and event.event_string == "Tab"

    pyatspi.Registry.registerKeystrokeListener(on_key, synchronous=True, preemptive=True)
    press(TAB)
    wait_until("the Tab heard", lambda: (pyatspi.KEY_PRESSED_EVENT, "Tab") in keys, 20)
    pump(1.0)
    expect(walk(), "button", "Play", focused=True)
    keep[0] = False
    press(TAB)
    wait_until("the focus on the name field", lambda: reads("entry", "Name", focused=True), 20)
    pyatspi.Registry.deregisterKeystrokeListener(on_key)
    if keys.count((pyatspi.KEY_PRESSED_EVENT, "Tab")) != 2:
        fail("keys heard: %r" % keys)
    print("keys heard by a listener; the one it kept did not move the focus")

    # Tab selected the name, as in a GTK entry; End goes to its end. Typing is told as what was
    # typed, where; the text reads by its boundaries.
    press(END)
    press(ord("x"))
    wait_until("the typed text told",
               lambda: ("object:text-changed:insert", "entry", "Name", "x") in events.seen, 20)
    wait_until("the stored name", lambda: stored("playerName") == "Readerx", 20)
    field = expect(walk(), "entry", "Name")
    field.acc.queryEditableText().setTextContents("Reader Two")
    wait_until("the stored name", lambda: stored("playerName") == "Reader Two", 20)
    text = expect(walk(), "entry", "Name", text="Reader Two").acc.queryText()
    boundaries = [
        (text.getTextAtOffset(8, pyatspi.TEXT_BOUNDARY_WORD_START), ("Two", 7, 10)),
        (text.getTextBeforeOffset(8, pyatspi.TEXT_BOUNDARY_WORD_START), ("Reader ", 0, 7)),
        (text.getTextAfterOffset(2, pyatspi.TEXT_BOUNDARY_WORD_START), ("Two", 7, 10)),
        (text.getTextAtOffset(10, pyatspi.TEXT_BOUNDARY_LINE_START), ("Reader Two", 0, 10)),
        (text.getTextAtOffset(3, pyatspi.TEXT_BOUNDARY_CHAR), ("d", 3, 4)),
    ]
    for got, wanted in boundaries:
        if tuple(got) != wanted:
            fail("text boundary %r, not %r" % (tuple(got), wanted))
    if text.caretOffset != 10 or text.characterCount != 10:
        fail("caret %d of %d" % (text.caretOffset, text.characterCount))
    print("typing told, and the field read by characters, words and lines")

    # Every character stands where it shows: one after the other inside the field, on the
    # screen and in the window, and a point leads back to its character.
    field = expect(walk(), "entry", "Name")
    box = field.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    window = find(walk(), "frame", "Rumblefield").acc.queryComponent().getExtents(
        pyatspi.DESKTOP_COORDS)
    right = None
    for offset in range(10):
        x, y, width, height = text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)
        if width <= 0 or height <= 0 or not (box.x <= x and x + width <= box.x + box.width and
                                             box.y <= y and y + height <= box.y + box.height):
            fail("character %d at %r, outside the field at %r" % (offset, (x, y, width, height),
                                                                    tuple(box)))
        if right is not None and x != right:
            fail("character %d starts at %d, not where the one before ends (%d)" %
                 (offset, x, right))
        right = x + width
        inside = text.getCharacterExtents(offset, pyatspi.WINDOW_COORDS)
        if (inside[0] + window.x, inside[1] + window.y) != (x, y):
            fail("character %d in the window at %r, on the screen at %r, the window at %r" %
                 (offset, tuple(inside), (x, y), (window.x, window.y)))
        at = text.getOffsetAtPoint(x + width // 2, y + height // 2, pyatspi.DESKTOP_COORDS)
        if at != offset:
            fail("the middle of character %d leads to %d" % (offset, at))
    if tuple(text.getRangeExtents(7, 10, pyatspi.DESKTOP_COORDS))[2] <= 0:
        fail("the word has no extents")

    # A reader puts the caret and a selection, and hears them move: a selection is added where
    # none stands, as GTK's entry takes one.
    text.setCaretOffset(2)
    wait_until("the caret's move told",
               lambda: ("object:text-caret-moved", "entry", "Name", 2) in events.seen, 20)
    text.addSelection(0, 6)
    wait_until("the selection told", lambda: events.of("object:text-selection-changed",
                                                       "entry", "Name"), 20)
    if text.caretOffset != 6 or tuple(text.getSelection(0)) != (0, 6):
        fail("caret %d, selection %r" % (text.caretOffset, tuple(text.getSelection(0))))
    text.setCaretOffset(10)
    print("every character where it shows; the caret and the selection put and told")

    answers_while_the_window_waits()

    # Enter keeps the focus in the field; Tab goes on to a selector, entered at its chosen
    # option, and Right chooses the next option: the new choice is told once.
    press(0xFF0D)
    pump(0.5)
    expect(walk(), "entry", "Name", focused=True)
    option = None
    for _ in range(8):
        press(TAB)
        pump(0.3)
        now = focused_now()
        if now is not None and now.role == "radio":
            option = now
            break
    if option is None or not option.checked:
        fail("Tab reached no selector at its choice: %r" % option)
    before = len(events.seen)
    press(0xFF53)  # Right
    wait_until("the next option focused",
               lambda: (focused_now() or option).name not in (None, option.name), 20)
    chosen = focused_now()
    wait_until("the choice told",
               lambda: ("object:state-changed:checked", "radio", chosen.name, 1) in events.seen,
               20)
    pump(1.0)
    told = [e for e in events.seen[before:] if e[2] == chosen.name and "focused" not in e[0]]
    if told != [("object:state-changed:checked", "radio", chosen.name, 1)]:
        fail("the choice was told as %r" % told)
    expect(walk(), "radio", option.name, checked=False, focused=False)
    expect(walk(), "radio", chosen.name, checked=True, focused=True)

    # A switch toggled through the bus stores its setting once and is told once.
    if stored("isMuted") not in (None, False):
        fail("muted before the test")
    before = len(events.seen)
    click(walk(), "toggle", "Mute")
    wait_until("the switch to read On",
               lambda: reads("toggle", "Mute", checked=True, value_text="On"), 20)
    wait_until("the stored mute", lambda: stored("isMuted") is True, 20)
    pump(1.0)
    if stored("isMuted") is not True or not find(walk(), "toggle", "Mute").checked:
        fail("the switch changed more than once")
    told = [e for e in events.seen[before:] if e[2] == "Mute" and "focused" not in e[0]]
    if told != [("object:state-changed:checked", "toggle", "Mute", 1)]:
        fail("the switch was told as %r" % told)
    print("an arrow's choice and a switch told once each")

    # The account and support sheet opens as an active modal dialog with its first control
    # focused, and closing it gives the focus back to the button that opened it.
    click(walk(), "button", "Account & Support")
    tree = wait_until("the sheet", lambda: tree_with("dialog", "Account & Support"), 20)
    wait_until("the sheet's activation",
               lambda: events.of("window:activate", "dialog", "Account & Support"), 20)
    expect(tree, "dialog", "Account & Support", modal=True, active=True)
    expect(tree, "heading", "Account & Support")
    expect(tree, "button", "Done", enabled=True, focused=True)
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
    activations = len(events.of("window:activate", "frame"))
    click(tree, "button", "Done")
    wait_until("the sheet to close",
               lambda: find(walk(), "dialog", "Account & Support") is None, 20)
    wait_until("the frame active again",
               lambda: len(events.of("window:activate", "frame")) > activations, 20)
    wait_until("the focus back", lambda: reads("button", "Account & Support", focused=True), 20)
    print("the sheet was an active dialog and gave the focus back")

    # A reader moves the focus itself, as Orca does in a GTK window: the name field takes it,
    # answering yes, and the move is told as a Tab's; a label answers no and moves nothing.
    told = len(events.focused())
    if not expect(walk(), "entry", "Name").acc.queryComponent().grabFocus():
        fail("the name field did not take the focus")
    wait_until("the name field's focus told", lambda: "Name" in events.focused()[told:], 20)
    expect(walk(), "entry", "Name", focused=True)
    if expect(walk(), "label", "Your name").acc.queryComponent().grabFocus():
        fail("a label took the focus")
    pump(0.5)
    expect(walk(), "entry", "Name", focused=True)
    print("a reader moved the focus to the name field and was told so; a label kept none")

    scrolling_into_sight(events)

    # PLAY through the bus starts the match: the arena has the focus.
    click(walk(), "button", "Play")
    wait_until("the match to start", lambda: log_has("Showing playing"), 60)
    wait_until("the arena focused", lambda: reads("canvas", "Arena", focused=True), 20)
    # The pointer is not the game's yet: the hint shows, and describes the arena.
    expect(walk(), "canvas", "Arena",
           description="Click to take control: W A S D move where you look, mouse aims, "
           "click or space fires, Esc pauses")
    if find(walk(), "button", "Play"):
        fail("the menu stayed")
    events.stop()
    print("PLAY clicked through the bus: the arena has the focus")


def paused_phase():
    tree = wait_until("the pause screen", lambda: tree_with("button", "Resume"), 120)
    expect(tree, "dialog", "Paused", active=True)
    expect(tree, "button", "Resume", focused=True)
    expect(tree, "button", "Restart", enabled=True)
    expect(tree, "button", "Main Menu")
    expect(tree, "toggle", "Mute")
    expect(tree, "heading", "Settings")
    if find(tree, "button", "Account & Support"):
        fail("the pause screen offers the account sheet")
    every_control_reads_well(tree)
    print("pause screen read")


def listen_then_say_so(ready):
    """Listens for what the game tells, and once the game itself knows of the listener, says so
    by making the file `ready`: the registry tells every application of a new listener before it
    answers the registration, and the game takes what reaches it in the order it came, so a
    question it answers after that is answered by a game that tells this listener."""
    events = Events()
    app = wait_until("the game on the bus", game_app, 60)
    app.get_attributes()
    with open(ready, "w", encoding="utf-8"):
        pass
    return events


def join_request(player, events):
    """The card of a join request once it has come and been told (to `events`, listening from
    before the request was asked), with its tree."""
    tree = wait_until("a join request", lambda: tree_with("button", "Accept " + player), 120)
    wait_until("the request told", lambda: events.of(
        "object:state-changed:showing", "notification", player + " wants to join"), 20)
    events.stop()
    expect(tree, "notification", player + " wants to join")
    expect(tree, "label", player)
    expect(tree, "label", "wants to join")
    expect(tree, "button", "Decline " + player)
    # The request does not take the focus from the pause screen.
    expect(tree, "button", "Resume", focused=True)
    every_control_reads_well(tree)
    print("join request of %s read" % player)
    return tree


def decline_phase(player, ready):
    tree = join_request(player, listen_then_say_so(ready))
    click(tree, "button", "Decline " + player)
    wait_until("the card to go", lambda: find(walk(), "button", "Decline " + player) is None, 60)
    print("declined through the bus")


def join_phase(player, ready):
    tree = join_request(player, listen_then_say_so(ready))
    click(tree, "button", "Accept " + player)
    tree = wait_until("the pause screen with a player",
                      lambda: tree_with("button", "New Round"), 60)
    expect(tree, "label", "The game continues for the others")
    expect(tree, "button", "End Game")
    if find(tree, "button", "Accept " + player):
        fail("the card stayed")
    print("accepted through the bus: the pause screen follows")

    click(tree, "button", "Resume")
    tree = wait_until("round over", lambda: tree_with("button", "Play Again"), 120)
    results = [r for r in ("You Win", "You Lose", "Draw") if find(tree, "label", r)]
    if not results:
        fail("no result on round over:\n" + "\n".join(map(repr, tree)))
    # The dialog reads as its result, then the result and the scoreboard in words.
    dialog = expect(tree, "dialog", results[0])
    if not dialog.description.startswith(results[0] + ". ") or " kill" not in dialog.description:
        fail("round over described as %r" % dialog.description)
    expect(tree, "button", "Play Again", focused=True)
    # End Game while the joined player is still there; a busy machine may have lost it.
    if find(tree, "button", "End Game"):
        expect(tree, "label", player)
    elif not find(tree, "button", "Main Menu"):
        fail("no way out of round over:\n" + "\n".join(map(repr, tree)))
    every_control_reads_well(tree)
    print("round over read")


if phase != "menu":
    pid = int(pid)
phases = {"menu": menu_phase, "paused": paused_phase,
          "decline": lambda: decline_phase(sys.argv[5], sys.argv[6]),
          "join": lambda: join_phase(sys.argv[5], sys.argv[6])}
phases[phase]()
print(phase + " phase passed")
