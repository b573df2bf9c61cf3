#!/usr/bin/python3
"""A small GTK window with the game's kinds of controls: what Orca says for it is what a
player expects from the game. Started by scripts/orca-speech --gtk, and beside the game by the
click-then-key test (App/Main/tests)."""
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


class Reference(Gtk.Window):
    def __init__(self):
        super().__init__(title="Rumblefield")
        self.set_default_size(640, 400)
        self.connect("destroy", Gtk.main_quit)
        self.connect("key-press-event", self.on_key)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        self.add(box)
        heading = Gtk.Label(label="Play")
        heading.get_accessible().set_role(gi.repository.Atk.Role.HEADING)
        box.add(heading)
        # A selector: a radio group in a row, as the game lays its options out.
        arena = Gtk.Box(spacing=6)
        small = Gtk.RadioButton.new_with_label(None, "Arena: Small")
        arena.add(small)
        for size in ("Medium", "Large"):
            arena.add(Gtk.RadioButton.new_with_label_from_widget(small, "Arena: " + size))
        box.add(arena)
        self.play = Gtk.Button(label="Play")
        self.play.connect("clicked", self.on_play)
        box.add(self.play)
        row = Gtk.Box(spacing=6)
        label = Gtk.Label(label="Your name")
        entry = Gtk.Entry()
        entry.set_text("Reader")
        entry.get_accessible().set_name("Name")
        label.set_mnemonic_widget(entry)
        row.add(label)
        row.add(entry)
        box.add(row)
        mute = Gtk.CheckButton(label="Mute")
        box.add(mute)
        services = Gtk.Button(label="Account & Support")
        services.connect("clicked", self.on_services)
        box.add(services)
        self.playing = False
        self.show_all()
        self.play.grab_focus()

    def dialog(self, title, buttons):
        dialog = Gtk.Dialog(title=title, transient_for=self, modal=True)
        area = dialog.get_content_area()
        area.add(Gtk.Label(label=title))
        if title == "Account & Support":
            # The description: a text view of a few lines, where Tab moves on.
            description = Gtk.TextView()
            description.set_accepts_tab(False)
            description.set_size_request(300, 60)
            description.get_accessible().set_name("What happened?")
            area.add(description)
        for name in buttons:
            dialog.add_button(name, Gtk.ResponseType.CLOSE)
        dialog.show_all()
        dialog.get_window().focus(0)
        dialog.run()
        dialog.destroy()
        self.get_window().focus(0)

    def on_services(self, _):
        self.dialog("Account & Support", ["Done"])

    def on_play(self, _):
        self.playing = True

    def on_key(self, _, event):
        from gi.repository import Gdk
        if event.keyval == Gdk.KEY_Escape and self.playing:
            self.playing = False
            self.dialog("Paused", ["Resume", "Main Menu"])
            return True
        return False


window = Reference()
window.get_window().focus(0)
Gtk.main()
