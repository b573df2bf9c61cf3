#!/usr/bin/python3
"""One character of half a megabyte, as a player and a screen reader hand it to a running game.

huge_character_client.py <phase> <pid> <settings.json> <text file>

The text file holds a letter with half a million combining marks: one character, which the
game keeps as the letter with its first 30 marks.

The phases:
  edit   - the reader focuses the name field and the player pastes the text there with Ctrl+V
           (the test holds it on the clipboard); then the reader sets it as the name's text and,
           in the account and support sheet, as the description's. Each time the field reads
           the letter with 30 marks, the name is stored so, and the game answers the reader's
           next edit: its main loop goes on.
  stored - a game started from settings that hold the text as the player's name: its name field
           reads the letter with 30 marks, and the sheet opens when the reader clicks its button.

A reader's edit waits for the game's main loop: the client's calls wait up to 60 s, far longer
than any of these takes in a sanitized build on a loaded machine, and far shorter than a game
that sets the whole character takes (it never answered).

Exits non-zero with a message on the first check that fails.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

import atspi_client  # noqa: E402

phase, pid, settings_path, text_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
LIMIT = 60.0
Atspi.set_timeout(int(LIMIT * 1000), int(LIMIT * 1000))

with open(text_path, encoding="utf-8") as f:
    huge = f.read()
kept = huge[:31]
if huge[0] != "a" or len(huge) != 500001 or kept != "a" + "\u0301" * 30:
    print("FAIL: the text file does not hold the letter and its marks", file=sys.stderr)
    sys.exit(1)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_until(what, condition):
    return atspi_client.wait_until(what, condition, fail, LIMIT)


def objects():
    """Every object of the game's windows, read afresh; none while the tree changes."""
    app = atspi_client.application(pid)
    if app is None:
        return []
    app.clear_cache()
    found = []

    def visit(acc):
        found.append(acc)
        for child in acc:
            if child is not None:
                visit(child)

    try:
        for window in app:
            visit(window)
    except (GLib.Error, NotImplementedError):
        return []
    return found


def entry(name):
    for acc in objects():
        try:
            if acc.getRole() == pyatspi.ROLE_ENTRY and acc.name == name:
                return acc
        except GLib.Error:
            continue
    return None


def text_of(name):
    acc = entry(name)
    try:
        return acc.queryText().getText(0, -1) if acc is not None else None
    except GLib.Error:
        return None


def stored(key):
    return atspi_client.stored(settings_path, key)


def set_text(name, text):
    """The reader's set-text, answered within the limit."""
    acc = wait_until("the field " + name, lambda: entry(name))
    try:
        acc.queryEditableText().setTextContents(text)
    except GLib.Error as error:
        fail("the game did not answer the set-text of %r: %s" % (name, error))


def open_sheet():
    button = wait_until("the sheet's button", lambda: next(
        (a for a in objects() if a.getRole() == pyatspi.ROLE_PUSH_BUTTON
         and a.name == "Account & Support"), None))
    try:
        button.queryAction().doAction(0)
    except GLib.Error as error:
        fail("the game did not answer the click: %s" % error)
    wait_until("the sheet", lambda: entry("What happened?"))


def edit_phase():
    name = wait_until("the name field", lambda: entry("Name"))
    if not name.queryComponent().grabFocus():
        fail("the name field refused the focus")
    wait_until("the focus on the name field",
               lambda: entry("Name").getState().contains(pyatspi.STATE_FOCUSED))
    subprocess.run(["xdotool", "key", "ctrl+v"], check=True)
    wait_until("the pasted name", lambda: text_of("Name") == kept)
    wait_until("the pasted name stored", lambda: stored("playerName") == kept)
    print("the paste kept the letter with 30 marks")

    # The game goes on after it: the reader's next edit is made.
    set_text("Name", "x")
    wait_until("the name set after the paste", lambda: stored("playerName") == "x")
    set_text("Name", huge)
    wait_until("the name set", lambda: text_of("Name") == kept)
    wait_until("the name set stored", lambda: stored("playerName") == kept)
    set_text("Name", "Reader")
    wait_until("the name set after the huge one", lambda: stored("playerName") == "Reader")
    set_text("Name", huge)
    wait_until("the name set again", lambda: stored("playerName") == kept)
    print("a reader's set-text of the name kept the letter with 30 marks")

    open_sheet()
    set_text("What happened?", huge)
    wait_until("the description", lambda: text_of("What happened?") == kept)
    address = "reader@example.org"
    set_text("Reply email (optional)", address)
    wait_until("the reply address stored",
               lambda: stored("Rumblefield.supportReplyAddress") == address)
    print("a reader's set-text of the description kept the letter with 30 marks")


def stored_phase():
    wait_until("the stored name in its field", lambda: text_of("Name") == kept)
    open_sheet()
    print("the stored name read as the letter with 30 marks, and the game goes on")


{"edit": edit_phase, "stored": stored_phase}[phase]()
print(phase + " phase passed")
