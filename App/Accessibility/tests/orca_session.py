#!/usr/bin/python3
"""Drives a keyboard-only session under a running Orca and marks each step in its transcript.

orca_session.py <game|gtk> <tour|words> <rumblefield> <transcript> <folder> <orca's pid>

Started by scripts/orca-speech inside its private bus and display. Keys go to the X server
from xdotool (XTest), each press with its release, as a person's keyboard sends them; before
each step a line "== <step>" goes into the transcript, and the step waits until Orca has been
quiet for a moment, so what follows a marker is what Orca said for that step. The session
ends, run through or failed, with Orca turned off by the desktop's switch while the window it
reads is still there: after the window has gone Orca has no script to say its goodbye with until it
notices, a few seconds later, that nothing has the focus, and a switch turned off meanwhile
stops it with a traceback instead.

The sessions:
  tour   - the whole menu by keyboard (see scripts/orca-speech).
  words  - Ctrl+Right through the words of the name field, "one two three four five", and
           Ctrl+Left back, then the same in the account and support sheet's description, as a
           person moves by word: Ctrl held down, the arrow pressed and released at xdotool's
           own pace, and pressed again once Orca has answered. Each step's marker ends in the
           word Orca must say for it: "(says two)".
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

from atspi_client import application, pump, wait_until  # noqa: E402
from screen_reader_switch import turn  # noqa: E402

target, session, game, transcript, folder, orca = sys.argv[1:7]
here = os.path.dirname(os.path.abspath(__file__))
processes = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def spoken():
    with open(transcript, encoding="utf-8", errors="replace") as f:
        return f.read()


marked = 0


def mark(step):
    global marked
    print("step:", step)
    with open(transcript, "a", encoding="utf-8") as f:
        f.write("== %s\n" % step)
    marked = len(spoken())


def quiet(settle=1.5, limit=15.0):
    """Waits until the transcript has not grown for `settle` seconds."""
    end = time.monotonic() + limit
    size = len(spoken())
    still = time.monotonic()
    while time.monotonic() < end:
        pump(0.2)
        now = len(spoken())
        if now != size:
            size = now
            still = time.monotonic()
        elif time.monotonic() - still >= settle:
            return


def answer(settle=1.0, limit=10.0):
    """Waits until Orca has said something after the last marker, then until it has been quiet
    for `settle` seconds: however long a busy machine keeps Orca from it, its answer to the
    step's key is heard before the next key."""
    end = time.monotonic() + limit
    while len(spoken()) <= marked and time.monotonic() < end:
        pump(0.1)
    quiet(settle)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True)


# Keys go to the X server from xdotool, a press and its release in one go, never through the
# accessibility registry's synthesiser: that makes a release only once the reader has answered
# the press, which a busy Orca takes seconds over, and meanwhile the X server repeats the key as
# for one held down (a Tab once went round the sheet's controls thirty times). A letter is named
# in lower case: Shift is held for a capital, as on a keyboard.
def key(name, held=()):
    """Presses and releases a key by its name, with modifier keys held around it."""
    downs = [a for h in held for a in ("keydown", h)]
    ups = [a for h in reversed(held) for a in ("keyup", h)]
    xdotool(*downs, "key", name, *ups)
    pump(0.2)


def key_twice(name):
    """Presses a key twice in quick succession, as Orca counts a double press."""
    xdotool("key", name, name)
    pump(0.2)


def type_text(title, text):
    """Types a text key by key as one step."""
    mark(title)
    for character in text:
        name = "space" if character == " " else character.lower()
        key(name, held=["Shift_L"] if character.isupper() else ())
    quiet()


def step(title, name, held=(), settle=1.5):
    mark(title)
    key(name, held)
    quiet(settle)


def first_in(pid, wanted):
    """The application's first accessible object, parents first, for which `wanted` holds, or
    None. An object that goes while it is read is passed over."""
    app = application(pid)
    if app is None:
        return None
    app.clear_cache()
    found = []

    def visit(acc):
        if found:
            return
        try:
            if wanted(acc):
                found.append(acc)
                return
            for child in acc:
                if child is not None:
                    visit(child)
        except Exception:
            return

    for window in app:
        visit(window)
    return found[0] if found else None


def focus(pid):
    """The object that has the focus, as its path and name, or None."""
    focused = first_in(pid, lambda acc: acc.getState().contains(pyatspi.STATE_FOCUSED))
    try:
        return (focused.path, focused.name) if focused is not None else None
    except Exception:  # gone while it was read
        return None


def named(pid, name):
    """The accessible object of that name in the application, or None."""
    return first_in(pid, lambda acc: acc.name == name)


def tab_to(pid, name, limit=40):
    """Tab until the named control has the focus. Each Tab waits until the one before it has
    moved the focus, for at most ten seconds: however long a busy machine takes over a key,
    no Tab passes over the control unseen. Where the focus stands is known before the first
    Tab: a focus read only after it would take the focus the Tab has not moved yet for its
    move."""
    now = wait_for("the focus", lambda: focus(pid), 30)
    for _ in range(limit):
        if now is not None and now[1] == name:
            return
        before = now
        key("Tab")
        end = time.monotonic() + 10
        # A focus that could not be read is not a move: a game too busy to answer in time
        # reads as no focus at all.
        while (now is None or now == before) and time.monotonic() < end:
            pump(0.1)
            now = focus(pid)
    fail("Tab never reached %r" % name)


def start(arguments, log):
    env = dict(os.environ)
    home = os.path.join(folder, "app")
    for sub in ("config", "cache", "state"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    env.update(XDG_CONFIG_HOME=home + "/config", XDG_CACHE_HOME=home + "/cache",
               XDG_STATE_HOME=home + "/state")
    process = subprocess.Popen(arguments, stdout=open(os.path.join(folder, log), "w"),
                               stderr=subprocess.STDOUT, env=env)
    processes.append(process)
    return process


def close(process):
    process.terminate()
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def log_has(log, text):
    try:
        with open(os.path.join(folder, log), encoding="utf-8", errors="replace") as f:
            return text in f.read()
    except OSError:
        return False


def wait_for(what, condition, limit=60.0):
    return wait_until(what, condition, fail, limit)


WORDS = "one two three four five"


def word_moves(pid, field):
    """The field, found by its name, holds WORDS with the caret at its start; then Ctrl+Right to
    each word's end and Ctrl+Left back to each word's start, each its own step."""
    mark("%s holds %r" % (field, WORDS))
    text = wait_for("%s on the bus" % field, lambda: named(pid, field), 10).queryEditableText()
    text.setTextContents(WORDS)
    quiet()
    step("Home in %s" % field, "Home")
    words = WORDS.split()
    for key, order in (("Right", words), ("Left", list(reversed(words)))):
        # Orca reads a caret's move by the last key it handled, which may be one that came
        # after the move: xdotool's "ctrl+Right" lets go of Ctrl before the arrow, and a busy
        # Orca, which takes keys as they come and the game's events only when it is idle,
        # would read the move by the bare arrow's release, as a move by character. Held down,
        # Ctrl is on every key Orca has, as on a person's keyboard.
        mark("Ctrl held down in %s" % field)
        xdotool("keydown", "ctrl")
        answer()
        for word in order:
            mark("Ctrl+%s in %s (says %s)" % (key, field, word))
            xdotool("key", key)
            answer()
        xdotool("keyup", "ctrl")


def words_session(pid):
    mark("Tab to the name field")
    tab_to(pid, "Name")
    quiet()
    word_moves(pid, "Name")
    mark("Tab to Account & Support")
    tab_to(pid, "Account & Support")
    quiet()
    step("Enter: the sheet opens", "Return", settle=2.5)
    mark("Tab to the description")
    tab_to(pid, "What happened?")
    quiet()
    word_moves(pid, "What happened?")


def tour(pid):
    for n in range(1, 4):
        step("Tab %d" % n, "Tab")
    step("Orca+T (the time)", "t", held=["Insert"])
    mark("Tab to the name field")
    tab_to(pid, "Name")
    quiet()
    # Two words to move through: the name and " Ana" typed after it.
    step("End", "End")
    step("type space", "space")
    step("type A", "a", held=["Shift_L"])
    step("type n", "n")
    step("type a", "a")
    step("Left arrow", "Left")
    step("Left arrow again", "Left")
    step("Right arrow", "Right")
    step("Home", "Home")
    step("Ctrl+Right (to the word's end)", "Right", held=["Control_L"])
    step("Shift+End (select to the end)", "End", held=["Shift_L"])
    # Orca's flat review, on the keypad without Num Lock: it reads what the field's characters
    # show where they stand.
    step("flat review: current character (keypad 2)", "KP_Down")
    step("flat review: previous character (keypad 1)", "KP_End")
    step("flat review: previous character (keypad 1)", "KP_End")
    step("flat review: next character (keypad 3)", "KP_Page_Down")
    step("flat review: current word (keypad 5)", "KP_Begin")
    step("flat review: current line (keypad 8)", "KP_Up")
    step("flat review: leave it (keypad minus)", "KP_Subtract")
    step("Enter on the keypad (where am I)", "KP_Enter")
    mark("Enter on the keypad twice (where am I, in detail)")
    key_twice("KP_Enter")
    quiet()
    step("Enter in the field", "Return")
    step("Tab after Enter", "Tab")
    mark("Tab to the Arena selector")
    tab_to(pid, "Arena: Small")
    quiet()
    step("Right arrow on the selector", "Right")
    step("Right arrow again", "Right")
    step("Right arrow on the last option", "Right")
    step("Left arrow on the first option", "Left")
    step("Space on the chosen option", "space")
    step("Down arrow on the selector", "Down")
    step("Shift+Tab back to the selector", "Tab", held=["Shift_L"])
    mark("Tab to Account & Support")
    tab_to(pid, "Account & Support")
    quiet()
    step("Enter: the sheet opens", "Return", settle=2.5)
    step("Tab in the sheet", "Tab")
    step("Orca+Enter on the keypad (the window's title)", "KP_Enter", held=["Insert"])
    mark("Tab to the description")
    tab_to(pid, "What happened?")
    quiet()
    type_text("type It froze", "It froze")
    step("flat review: current line (keypad 8)", "KP_Up")
    step("flat review: previous character (keypad 1)", "KP_End")
    step("flat review: previous word (keypad 4)", "KP_Left")
    step("flat review: leave it (keypad minus)", "KP_Subtract")
    step("Escape: the sheet closes", "Escape", settle=2.5)
    mark("Tab to Play")
    tab_to(pid, "Play")
    quiet()
    step("Enter on Play: the match starts", "Return", settle=4)
    step("Escape: the match pauses", "Escape", settle=4)
    step("Tab on the pause screen", "Tab")


def run():
    # Its greeting, in the player's language: the transcript holds nothing before it.
    wait_for("Orca to speak", spoken, 60)
    quiet()
    mark("%s starts" % ("the game" if target == "game" else "the GTK window"))
    if target == "game":
        process = start([game, "--name", "Reader"], "game.log")
        wait_for("the game on the bus", lambda: log_has("game.log", "Menus on the accessibility bus"))
    else:
        process = start(["/usr/bin/python3", os.path.join(here, "gtk_reference.py")], "gtk.log")
        wait_for("the window on the bus", lambda: application(process.pid) is not None)
    quiet(settle=3)
    (tour if session == "tour" else words_session)(process.pid)
    mark("end")


def running(pid):
    """Whether the process is there and has not ended (an ended child its parent has not yet
    waited for is still listed)."""
    try:
        with open("/proc/%s/stat" % pid, encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def reader_off(limit=10.0):
    """Turns Orca off and waits until it has quit, at most `limit` seconds."""
    turn(False)
    end = time.monotonic() + limit
    while running(orca) and time.monotonic() < end:
        time.sleep(0.1)


try:
    run()
finally:
    try:
        reader_off()
    finally:
        for p in reversed(processes):
            close(p)
