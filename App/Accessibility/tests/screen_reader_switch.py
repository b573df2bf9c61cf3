#!/usr/bin/python3
"""The desktop's screen reader switch, which Orca follows as it does when a player turns it on
or off (Super+Alt+S in GNOME): off, Orca says "Screen reader off" and quits by itself.

screen_reader_switch.py <on|off>

Used by scripts/orca-speech and its driver, under the run's own dconf database and bus."""
import sys

from gi.repository import Gio


def turn(on):
    Gio.Settings.new("org.gnome.desktop.a11y.applications").set_boolean(
        "screen-reader-enabled", on)
    Gio.Settings.sync()


if __name__ == "__main__":
    turn(sys.argv[1] == "on")
