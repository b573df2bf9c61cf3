#!/usr/bin/python3
"""gtk_name_window.py <text>: a GTK 3 window beside the game, what a player and a screen reader
expect of it: an entry named "Name" holding the text, as the game's name field, and a button
the window's focus can stand on instead. It stands at the screen's top right and leaves room
below its controls, where a click changes no focus."""
import sys

import gi

gi.require_version("Gdk", "3.0")

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

window = Gtk.Window(title="GTK reference")
window.set_default_size(440, 200)
window.connect("destroy", Gtk.main_quit)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
window.add(box)
row = Gtk.Box(spacing=6)
label = Gtk.Label(label="Your name")
entry = Gtk.Entry()
entry.set_text(sys.argv[1])
entry.get_accessible().set_name("Name")
label.set_mnemonic_widget(entry)
row.add(label)
row.add(entry)
box.add(row)
other = Gtk.Button(label="Other")
box.add(other)
window.show_all()
# The screen's right edge: the game's window keeps the left.
screen = Gdk.Display.get_default().get_monitor(0).get_geometry()
window.move(screen.x + screen.width - 440, screen.y)
other.grab_focus()
Gtk.main()
