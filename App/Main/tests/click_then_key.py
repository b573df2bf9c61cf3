#!/usr/bin/python3
"""click_then_key.py <game pid> <gtk pid> <xclick> <xkeys> <text>

A click into a text field of a window that does not have the keyboard and a key at once after
it, under a window manager that gives a window the keyboard when it is clicked, and keys that
move the focus into or out of the field with a letter at once after them: what a screen reader
hears, in order, and what the field holds after, in the game's name field and in the GTK 3 entry
of the window of the game's kinds of controls beside it (gtk_reference.py), each given <text>
and driven the same way through the X server's test extension.

A click's try starts with the other window active. In those marked "busy" the window's process
is stopped while the click and the key are made, and let go once the window manager has given
the window the keyboard and handed the click on: the window then reads the keyboard's coming,
the click and the key at once, as a window does that was drawing a frame meanwhile. The others
click and press at once into a window that runs, as many times as the row says. The keys' tries
type into the active window, as `xdotool key --delay 0 Tab a` does (in a busy one, stopped while
they are typed, so that it reads them all at once).

What both must give, as a GTK entry does:
  - the window's activation and the field's focus are heard before the key, and the caret's
    move to the click's place (where the click moved it) before the key too;
  - the key's own result (End: the caret at the end of the text; a letter: typed at the click's
    place) is heard after the key's press and before its release, and nothing of the click or
    the key after that, but the window and the field's focus told again where they stand;
  - the field holds the text and the caret that the click and then the key make;
  - a letter typed at once after a key that moved the focus goes where that key left it: the
    focus's move is heard before the letter, the letter typed over the text (which the
    keyboard's coming into a field selects) is heard while it is pressed, and the field holds
    it; after a key that moved the focus out of the field, the field holds its text as it was.

Every try of the game is made right after the same try of GTK, as a pair. What the game's field
holds is judged in every try: a key lost, or typed where it does not belong, fails the test.
What a reader hears from the game, and when, is judged only where GTK's try gave all it should:
where GTK's did not (a machine so busy that the window manager, the listener or GTK itself fell
behind), the pair says nothing of the game's part and is made again, a few times at most; a row
in none of whose tries GTK gave it judged nothing, and fails saying so.

Prints what was heard in every try; exits non-zero naming every try that differs.
"""
import os
import signal
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "Accessibility", "tests"))
from atspi_client import application, pump, wait_for  # noqa: E402

game_pid, gtk_pid = int(sys.argv[1]), int(sys.argv[2])
xclick, xkeys, TEXT = sys.argv[3], sys.argv[4], sys.argv[5]

ROWS = [
    {"what": "a click into the field while another control has the focus, then End, the "
             "window busy", "field focused": False, "at": 8, "moves caret": True, "key": "End",
     "busy": True},
    {"what": "a click where the focused field's caret stands, then End, the window busy",
     "field focused": True, "at": 8, "moves caret": False, "key": "End", "busy": True},
    {"what": "a click into the field while another control has the focus, then a letter, the "
             "window busy", "field focused": False, "at": 8, "moves caret": True, "key": "x",
     "busy": True},
    {"what": "a click into the field while another control has the focus, then End at once",
     "field focused": False, "at": 8, "moves caret": True, "key": "End", "busy": False,
     "tries": 10},
    # The keys' rows: where the focus stands first (the control before the field, the one after
    # it, the field itself), the keys typed at once, and whether the letter lands in the field.
    {"what": "Tab from the control before the field into it and a letter at once, the window "
             "busy", "from": "before", "keys": ["Tab", "a"], "typed": True, "busy": True},
    {"what": "Shift+Tab from the control after the field into it and a letter at once, the "
             "window busy", "from": "after", "keys": ["shift+Tab", "a"], "typed": True,
     "busy": True},
    {"what": "Tab out of the field and a letter at once, the window busy", "from": "field",
     "keys": ["Tab", "a"], "typed": False, "busy": True},
    {"what": "Tab from the control before the field into it and a letter at once",
     "from": "before", "keys": ["Tab", "a"], "typed": True, "busy": False, "tries": 10},
]

# How many times a try's pair is made while GTK's part misses, before the try counts as not
# judged.
PAIRS_PER_TRY = 3


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_until(what, condition, limit=60.0):
    value = wait_for(condition, limit)
    if not value:
        fail("timed out waiting for " + what)
    return value


def run(*command):
    """Runs a tool to its end while this client keeps serving its bus: a window waits for a
    reader's key listener to answer."""
    process = subprocess.Popen(command)
    while process.poll() is None:
        pump(0.01)
    if process.returncode != 0:
        fail("%s ended with %d" % (" ".join(command), process.returncode))


def words(*command):
    return subprocess.run(command, capture_output=True, text=True, check=False).stdout.split()


class Heard:
    """What a reader hears, in order: every key through a key listener, as Orca hears them, and
    the windows' activation, the focus, the caret and typed text. An event's source is read
    when it is looked at, not in the callback."""

    KINDS = ("window:activate", "object:state-changed:focused", "object:text-caret-moved",
             "object:text-changed:insert")

    def __init__(self):
        self.raw = []
        # Whatever modifiers are held, as Orca listens: a modifier's release carries itself.
        pyatspi.Registry.registerKeystrokeListener(self.on_key, mask=pyatspi.allModifiers(),
                                                   synchronous=True, preemptive=True)
        for kind in self.KINDS:
            pyatspi.Registry.registerEventListener(self.on_event, kind)

    def on_key(self, event):
        self.raw.append(("press " if event.type == pyatspi.KEY_PRESSED_EVENT else "release ") +
                        event.event_string)
        return False

    def on_event(self, event):
        if event.type.startswith("object:state-changed") and event.detail1 != 1:
            return
        self.raw.append((event.type, event.source, event.detail1, event.any_data))

    def clear(self):
        pump()
        self.raw.clear()

    def lines(self):
        """Each as "<press|release> <key>" or "<game|gtk> <what>": "game activate", "gtk focus
        Name", "game caret 23", "gtk insert 8 x"."""
        lines = []
        for item in self.raw:
            if isinstance(item, str):
                lines.append(item)
                continue
            kind, source, detail, data = item
            try:
                pid, name = source.get_process_id(), source.name
            except Exception:  # gone meanwhile
                pid, name = None, "?"
            who = {game_pid: "game", gtk_pid: "gtk"}.get(pid, "other")
            if kind == "window:activate":
                lines.append(who + " activate")
            elif kind.startswith("object:state-changed:focused"):
                lines.append("%s focus %s" % (who, name))
            elif kind == "object:text-caret-moved":
                lines.append("%s caret %d" % (who, detail))
            else:
                lines.append("%s insert %d %s" % (who, detail, data))
        return lines


class Side:
    """One of the two windows: its process, its X windows, its frame and field as read over the
    bus."""

    def __init__(self, name, pid):
        self.name, self.pid = name, pid
        self.app = wait_until(name + " on the bus", lambda: application(pid))
        self.frame = wait_until(name + "'s window", lambda: next(
            (w for w in self.app if w is not None and w.getRole() == pyatspi.ROLE_FRAME), None))
        # A GTK entry's role is a text's, the game's field's an entry's.
        self.field = wait_until(name + "'s name field", lambda: pyatspi.findDescendant(
            self.frame, lambda a: a.getRole() in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT) and
            a.name == "Name"))
        self.windows = set(wait_until(name + "'s X windows",
                                      lambda: words("xdotool", "search", "--pid", str(pid))))

    def extents(self, accessible):
        return tuple(accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))

    def blank(self):
        """A point of the window where a click changes no focus: below its controls."""
        x, y, _, height = self.extents(self.frame)
        return x + 20, y + height - 20

    def character(self, offset):
        """A point just inside the character's left edge: a click there puts the caret before
        it."""
        x, y, _, height = self.field.queryText().getCharacterExtents(offset,
                                                                     pyatspi.DESKTOP_COORDS)
        return x + 2, y + height // 2

    def has(self, accessible, state):
        return accessible.getState().contains(state)

    def has_keyboard(self):
        """The window manager's word: the active window is this one."""
        return bool(self.windows & set(words("xdotool", "getactivewindow")))

    def active(self):
        return self.has(self.frame, pyatspi.STATE_ACTIVE) and self.has_keyboard()

    def caret(self):
        return self.field.queryText().caretOffset

    def text(self):
        return self.field.queryText().getText(0, -1)


def apart(one, other):
    x, y, width, height = one
    ox, oy, owidth, oheight = other
    return x + width <= ox or ox + owidth <= x or y + height <= oy or oy + oheight <= y


def click(point):
    run(xclick, str(point[0]), str(point[1]))


def activate(side):
    if not side.active():
        click(side.blank())
        wait_until(side.name + " active", side.active)


def focus_elsewhere(side, key="Tab"):
    """The window active, its focus on another control than the field: the one after it, or
    with Shift+Tab the one before it."""
    activate(side)
    if side.has(side.field, pyatspi.STATE_FOCUSED):
        run(xkeys, key)
        wait_until(side.name + "'s focus out of the field",
                   lambda: not side.has(side.field, pyatspi.STATE_FOCUSED))


def focus_field(side, offset):
    """The window active, the field focused with its caret before the character."""
    activate(side)
    if not side.has(side.field, pyatspi.STATE_FOCUSED):
        click(side.character(offset))
        wait_until(side.name + "'s field focused",
                   lambda: side.has(side.field, pyatspi.STATE_FOCUSED))
    side.field.queryText().setCaretOffset(offset)
    wait_until(side.name + "'s caret at %d" % offset, lambda: side.caret() == offset)


def text_back(side):
    """The text as it was, its start in sight: the characters stand where they were read when
    a click comes (a one-line field scrolls to its caret)."""
    side.field.queryEditableText().setTextContents(TEXT)
    side.field.queryText().setCaretOffset(0)
    wait_until(side.name + "'s text back", lambda: side.text() == TEXT and side.caret() == 0)


# The next key, which no row types.
MARKER = "Shift_R"


def heard_until_next_key(heard, side, key):
    """What was heard until the next key, once the window has heard `key` let go: the window
    tells all it did for the keys before it takes the next one."""
    wait_until(side.name + "'s key heard", lambda: "release " + key in heard.raw, 30)
    run(xkeys, MARKER)
    wait_until(side.name + "'s next key heard", lambda: "release " + MARKER in heard.raw, 30)
    lines = heard.lines()
    return lines[:lines.index("press " + MARKER)], side.text(), side.caret()


def try_keys(heard, side, row):
    """The row's keys typed at once into `side`'s active window, the focus where the row puts
    it: what was heard, the text and the caret."""
    text_back(side)
    focus_field(side, 0)
    if row["from"] != "field":
        focus_elsewhere(side, "shift+Tab" if row["from"] == "before" else "Tab")
    heard.clear()
    typing = ["xdotool", "key", "--delay", "0"] + row["keys"]
    if row["busy"]:
        os.kill(side.pid, signal.SIGSTOP)
        try:
            run(*typing)
        finally:
            os.kill(side.pid, signal.SIGCONT)
    else:
        run(*typing)
    return heard_until_next_key(heard, side, row["keys"][-1])


def try_once(heard, side, other, row):
    """The row's try in `side`: what was heard, the text and the caret."""
    if "keys" in row:
        return try_keys(heard, side, row)
    return try_click(heard, side, other, row)


def try_click(heard, side, other, row):
    """The row's click and key into `side`'s field: what was heard, the text and the caret."""
    text_back(side)
    if row["field focused"]:
        focus_field(side, row["at"])
    else:
        focus_elsewhere(side)
    activate(other)
    # Inactive as a reader hears it too: a window that has not yet read that it lost the
    # keyboard when it is stopped reads losing it and getting it back at once.
    wait_until(side.name + " inactive", lambda: not side.has(side.frame, pyatspi.STATE_ACTIVE)
               and not side.has_keyboard())
    point = side.character(row["at"])
    heard.clear()
    key = row["key"]
    if row["busy"]:
        os.kill(side.pid, signal.SIGSTOP)
        try:
            click(point)
            # The window manager gave the window the keyboard: the key goes to it.
            wait_until(side.name + " given the keyboard", side.has_keyboard, 20)
            run(xkeys, key)
        finally:
            os.kill(side.pid, signal.SIGCONT)
    else:
        click(point)
        run(xkeys, key)
    return heard_until_next_key(heard, side, key)


# What a fault is about: what a reader heard, and when, or what the field holds.
HEARD, HELD = "heard", "held"


def judge(side, row, lines, text, caret):
    """What differs from what a GTK entry gives, as (HEARD or HELD, what): none where nothing."""
    if "keys" in row:
        return judge_keys(side, row, lines, text, caret)
    me = side.name + " "
    key = row["key"]
    press, release = "press " + key, "release " + key
    if key == "End":
        wanted_text, wanted_caret = TEXT, len(TEXT)
        told = [me + "caret %d" % wanted_caret]
    else:
        wanted_text = TEXT[:row["at"]] + key + TEXT[row["at"]:]
        wanted_caret = row["at"] + 1
        told = [me + "insert %d %s" % (row["at"], key), me + "caret %d" % wanted_caret]
    faults = []
    if (text, caret) != (wanted_text, wanted_caret):
        faults.append((HELD, "the field holds %r with its caret at %d" % (text, caret)))
    if press not in lines or release not in lines:
        return faults + [(HEARD, "the key not heard")]
    before = lines[:lines.index(press)]
    during = lines[lines.index(press) + 1:lines.index(release)]
    after = lines[lines.index(release) + 1:]
    focus = [line for line in before if line.startswith(me + "focus ")]
    if me + "activate" not in before:
        faults.append((HEARD, "the window's activation not heard before the key"))
    elif not focus or focus[-1] != me + "focus Name":
        faults.append((HEARD, "the field's focus not heard before the key"))
    elif row["moves caret"] and me + "caret %d" % row["at"] not in before:
        faults.append((HEARD, "the click's caret not heard before the key"))
    elif [line for line in during if line in told] != told:
        faults.append((HEARD, "the key's result not heard while it was pressed"))
    else:
        # A reader takes the window and the focus told again where they stand for nothing new
        # (GTK tells the focus once more as the window manager's word that the window is
        # active comes; the game tells both again a while after a reader first looked at it).
        late = [line for line in after
                if line.startswith(me) and line not in (me + "activate", me + "focus Name")]
        if late:
            faults.append((HEARD, "told after the key: %r" % late))
    return faults


def judge_keys(side, row, lines, text, caret):
    """The same for a row of keys that move the focus and a letter typed at once after them."""
    me = side.name + " "
    letter = row["keys"][-1]
    faults = []
    if row["typed"] and (text, caret) != (letter, 1):
        faults.append((HELD, "the field holds %r with its caret at %d, not the letter alone"
                       % (text, caret)))
    if not row["typed"] and text != TEXT:
        faults.append((HELD, "the field holds %r, typed into after the focus left it" % text))
    press, release = "press " + letter, "release " + letter
    if press not in lines or release not in lines:
        return faults + [(HEARD, "the letter not heard")]
    before = lines[:lines.index(press)]
    during = lines[lines.index(press) + 1:lines.index(release)]
    focus = [line for line in before if line.startswith(me + "focus ")]
    typed = [line for line in lines if line.startswith(me + "insert ")]
    if row["typed"]:
        if not focus or focus[-1] != me + "focus Name":
            faults.append((HEARD, "the field's focus not heard before the letter"))
        elif me + "insert 0 " + letter not in during:
            faults.append((HEARD, "the letter typed not heard while it was pressed"))
    elif not focus or focus[-1] == me + "focus Name":
        faults.append((HEARD, "the focus's move out of the field not heard before the letter"))
    elif typed:
        faults.append((HEARD, "heard typed into the field: %r" % typed))
    return faults


def main():
    heard = Heard()
    game, gtk = Side("game", game_pid), Side("gtk", gtk_pid)
    if game.windows & gtk.windows:
        fail("the two windows share an X window")
    # Side by side, as the script placed them: a click meant for one never lands on the other.
    if not wait_for(lambda: apart(game.extents(game.frame), gtk.extents(gtk.frame)), 60):
        fail("the windows stand one over the other: the game at %r, GTK's at %r" %
             (game.extents(game.frame), gtk.extents(gtk.frame)))
    failures = []
    for row in ROWS:
        judged = 0
        for attempt in range(row.get("tries", 1)):
            for pair in range(PAIRS_PER_TRY):
                faults = {}
                for side, other in ((gtk, game), (game, gtk)):
                    lines, text, caret = try_once(heard, side, other, row)
                    name = "%s, %s (try %d)" % (side.name, row["what"], attempt + 1)
                    print("%s: %s" % (name, ", ".join(lines)))
                    faults[side.name] = judge(side, row, lines, text, caret)
                    for kind, fault in faults[side.name]:
                        print("  DIFFERS (%s): %s" % (kind, fault))
                        # What the game's field holds is judged whatever GTK's did.
                        if side is game and kind == HELD:
                            failures.append("%s: %s" % (name, fault))
                if not faults["gtk"]:
                    failures += ["game, %s (try %d): %s" % (row["what"], attempt + 1, fault)
                                 for kind, fault in faults["game"] if kind == HEARD]
                    judged += 1
                    break
                print("  GTK missed: no verdict on what a reader hears from the game; again")
        print("%s: %d of %d tries judged, the game's field judged in every one" %
              (row["what"], judged, row.get("tries", 1)))
        if judged == 0:
            failures.append("%s: GTK's entry missed in every try, so nothing a reader hears "
                            "was judged" % row["what"])
    if failures:
        fail("\n  ".join([""] + failures))
    print("click then key: every try as GTK's entry")


main()
