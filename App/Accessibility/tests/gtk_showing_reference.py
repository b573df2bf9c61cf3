#!/usr/bin/python3
"""When GTK 3 tells a widget in a scrolled window SHOWING, measured.

A widget inside a GtkScrolledWindow's viewport is SHOWING only while its allocation meets the
part of the viewport in sight. This tool places widgets at chosen places in a viewport
scrolled to a chosen point and reads their accessible states in the process (GTK's own ATK
objects, no bus), then writes one line a widget: the part in sight, the widget's allocation
(both in the viewport's content coordinates, as GTK compares them) and whether it is SHOWING.
The accessibility tests read the table, so measuring again shows as a diff.

Run it under an X server:
    NO_AT_BRIDGE=1 scripts/with-xvfb /usr/bin/python3 gtk_showing_reference.py \\
        > gtk_showing_reference.tsv
Needs (Debian): python3-gi gir1.2-gtk-3.0.
"""
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Atk", "1.0")
from gi.repository import Atk, Gtk  # noqa: E402

VIEW, SCROLL = 200, 100
# What each case shows of the rule, and where its widget stands: x, y, width, height.
CASES = [
    ("wholly in sight", 150, 150, 50, 50),
    ("half above", 150, 75, 50, 50),
    ("above, its bottom on the top edge", 150, 50, 50, 50),
    ("above, a pixel short of the top edge", 150, 49, 50, 50),
    ("below, its top on the bottom edge", 150, 300, 50, 50),
    ("below, a pixel past the bottom edge", 150, 301, 50, 50),
    ("left, its right side on the left edge", 50, 150, 50, 50),
    ("left, a pixel short of the left edge", 49, 150, 50, 50),
    ("right, its left side on the right edge", 300, 150, 50, 50),
    ("right, a pixel past the right edge", 301, 150, 50, 50),
    ("larger than the part in sight", 50, 50, 400, 400),
    # GTK allocates no widget less than a pixel square.
    ("a pixel square, inside", 150, 150, 1, 1),
    ("a pixel square, above, on the top edge", 150, 99, 1, 1),
    ("a pixel square, a pixel short of the top edge", 150, 98, 1, 1),
]


def main():
    window = Gtk.Window()
    window.set_default_size(VIEW, VIEW)
    scrolled = Gtk.ScrolledWindow()
    scrolled.set_policy(Gtk.PolicyType.EXTERNAL, Gtk.PolicyType.EXTERNAL)
    scrolled.set_shadow_type(Gtk.ShadowType.NONE)
    fixed = Gtk.Fixed()
    fixed.set_size_request(600, 600)
    widgets = []
    for what, x, y, width, height in CASES:
        widget = Gtk.DrawingArea()
        widget.set_size_request(width, height)
        fixed.put(widget, x, y)
        widgets.append((what, widget))
    viewport = Gtk.Viewport()
    viewport.set_shadow_type(Gtk.ShadowType.NONE)
    viewport.add(fixed)
    scrolled.add(viewport)
    window.add(scrolled)
    window.show_all()
    while Gtk.events_pending():
        Gtk.main_iteration()
    scrolled.get_hadjustment().set_value(SCROLL)
    scrolled.get_vadjustment().set_value(SCROLL)
    while Gtk.events_pending():
        Gtk.main_iteration()
    seen = viewport.get_allocation()
    area = (scrolled.get_hadjustment().get_value(), scrolled.get_vadjustment().get_value(),
            seen.width, seen.height)
    print("# When GTK %d.%d.%d tells a widget in a scrolled viewport SHOWING, as "
          "gtk_showing_reference.py" % (Gtk.get_major_version(), Gtk.get_minor_version(),
                                         Gtk.get_micro_version()))
    print("# measured it. One widget a line, its columns apart by tabs: what it shows;")
    print("# the part in sight x, y, width, height; the widget's allocation x, y, width,")
    print("# height (both in the viewport's content coordinates); 1 when SHOWING, else 0.")
    for what, widget in widgets:
        allocation = widget.get_allocation()
        states = widget.get_accessible().ref_state_set()
        showing = states.contains_state(Atk.StateType.SHOWING)
        columns = [what] + ["%g" % v for v in area] + [
            "%d" % v for v in (allocation.x, allocation.y, allocation.width, allocation.height)
        ] + ["1" if showing else "0"]
        print("\t".join(columns))


main()
