#!/usr/bin/python3
"""Reference measurements of GTK's own text controls.

Our text fields promise to behave as a GTK 3 entry / text view (caret movement, selection,
desktop habits) and as GTK 4's text history (undo and redo).  This tool measures what real
GTK does, so the expected values in our tests come from GTK itself rather than from memory.

It starts small GTK windows (GTK 3 and GTK 4, each in a child process of its own, since one
process can load only one of them), drives them with REAL X key and pointer events through
xdotool, and after every step reads back the text, the caret (cursor) and the selection bound.
It prints one JSON document with every measurement on stdout.

It needs an X display: run it in a desktop, or without one under a private Xvfb (a full run
takes about 14 minutes, and gives the same figures every time):
    scripts/with-xvfb /usr/bin/python3 gtk_field_reference.py > gtk-reference.json
To measure again all that the fields' tests read ("table" stands for it: GTK 3's caret moves,
words, the text view's middle click, and its lines and double click, about 25 minutes) and
write it into the table beside this file:
    scripts/with-xvfb /usr/bin/python3 gtk_field_reference.py --only table \\
        --write-table gtk_field_reference.tsv > gtk-reference.json
To measure a new text in a suite of the table and write its rows in beside the others:
    scripts/with-xvfb /usr/bin/python3 gtk_field_reference.py --text W.bangkok=กรุงเทพมหานคร \\
        --write-table gtk_field_reference.tsv > gtk-reference.json

Needs (Debian): python3-gi gir1.2-gtk-3.0 xdotool xclip, the fonts of the tests' own font
set, and gir1.2-gtk-4.0 for what GTK 4 is measured in (undo and redo: "C.", and the suites
again: "G4."). GTK sets its text on that font set (tests_font_set.py), whatever else the
machine has, as the fields' tests set theirs: a click's place and a selection's columns follow
the fonts.

Offsets: every position is given in characters (Unicode code points, as GTK's
"cursor-position" and text iterators count) and, beside it, in UTF-8 bytes (as Pango indexes).

How a step is synchronised: after the keys of a step, xdotool presses one more key (the
marker, Pause).  The GTK window catches it before any widget sees it and reports back; X
delivers one client's events in order, so by then GTK has handled every key of the step.
Only asynchronous work (clipboard transfers) is then waited for by polling until the state
holds still.
"""

import argparse
import hashlib
import json
import math
import os
import subprocess
import sys
import threading
import time
import unicodedata

MARKER_KEY = "Pause"
VERBOSE = False

# Faces are named so that the pixel figures do not depend on the font set's defaults.
# The caret colours make the drawn carets findable in a screenshot: GTK draws the primary
# (strong) caret in caret-color and the secondary (weak, split-cursor) one in the secondary
# colour.
APP_CSS = """
entry, text, textview, textview text {
  font-family: "DejaVu Sans"; font-size: 15px;
  caret-color: #ff0000; -gtk-secondary-caret-color: #0000ff;
}
textview.mono, textview.mono text { font-family: "DejaVu Sans Mono"; }
entry.field { font-family: "DejaVu Sans Mono"; font-size: 14px; }
"""

TEXT_VIEW_WIDTH = 200


# ---------------------------------------------------------------------------------------------
# The GTK side: a window with a button, two entries and a word-wrapping text view, answering
# JSON commands on stdin with JSON lines on stdout.
# ---------------------------------------------------------------------------------------------


def run_app(major):
    import gi

    gi.require_version("Gtk", f"{major}.0")
    gi.require_version("Gdk", f"{major}.0")
    gi.require_version("GdkX11", f"{major}.0")
    gi.require_version("Pango", "1.0")
    from gi.repository import Gdk, GdkX11, GLib, Gtk, Pango

    gtk3 = major == 3
    settings = Gtk.Settings.get_default()
    # A blinking caret would come and go in screenshots; blinking changes no position.
    settings.set_property("gtk-cursor-blink", False)

    provider = Gtk.CssProvider()
    provider.load_from_data(APP_CSS.encode())
    if gtk3:
        Gtk.StyleContext.add_provider_for_screen(
            Gdk.Screen.get_default(), provider, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION
        )
    else:
        Gtk.StyleContext.add_provider_for_display(
            Gdk.Display.get_default(), provider, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION
        )

    loop = GLib.MainLoop()
    win = Gtk.Window(title=f"gtk{major} field reference")
    # Wide enough that the entry shows each text of the words suite whole, so that a click
    # meant for any of its characters lands on it.
    win.set_default_size(640, -1)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
    for side in ("top", "bottom", "start", "end"):
        getattr(box, f"set_margin_{side}")(10)
    before = Gtk.Button(label="Before")
    entry = Gtk.Entry()
    after = Gtk.Entry()
    view = Gtk.TextView()
    view.set_wrap_mode(Gtk.WrapMode.WORD_CHAR)
    view.set_size_request(TEXT_VIEW_WIDTH, 160)
    view.set_halign(Gtk.Align.START)
    widgets = {"before": before, "entry": entry, "after": after, "view": view}
    for w in (before, entry, after, view):
        if gtk3:
            box.pack_start(w, False, False, 0)
        else:
            box.append(w)
    if gtk3:
        win.add(box)
    else:
        win.set_child(box)

    def reply(obj):
        sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
        sys.stdout.flush()

    # The marker key: caught on the window before the focused widget sees it.
    def on_marker(keyval):
        if keyval == Gdk.KEY_Pause:
            reply({"marker": True})
            return True
        return False

    if gtk3:
        win.connect("key-press-event", lambda _w, ev: on_marker(ev.keyval))
    else:
        keys = Gtk.EventControllerKey()
        keys.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)
        keys.connect("key-pressed", lambda _c, keyval, _code, _state: on_marker(keyval))
        win.add_controller(keys)

    def editable(name):
        w = widgets[name]
        return w if gtk3 else w.get_delegate()  # GTK 4: the GtkText inside the entry

    def focused_name():
        f = win.get_focus()
        for name, w in widgets.items():
            if f is not None and (f == w or f.is_ancestor(w)):
                return name
        return None

    def view_named(name):
        """The text view a name stands for: the window's, or the lines view's ("lines")."""
        return lines["view"] if name == "lines" else view

    def state(name):
        if name in ("view", "lines"):
            view = view_named(name)
            buf = view.get_buffer()
            ins = buf.get_iter_at_mark(buf.get_insert())
            bnd = buf.get_iter_at_mark(buf.get_selection_bound())
            text = buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True)
            loc = view.get_iter_location(ins)
            # The display row (wrapped rows counted) the caret is on.
            row, it = 0, buf.get_start_iter()
            while True:
                nxt = it.copy()
                # FALSE both on the last row (moved to the end) and when it lands on the
                # start of an empty last row.
                moved = view.forward_display_line(nxt)
                if (nxt.equal(it) or nxt.compare(ins) > 0
                        or (not moved and not view.starts_display_line(nxt))):
                    break
                it, row = nxt, row + 1
            return {
                "text": text,
                "cursor": ins.get_offset(),
                "bound": bnd.get_offset(),
                "line": ins.get_line(),
                "line_offset": ins.get_line_offset(),
                "display_row": row,
                "caret_xy": [loc.x, loc.y],
                "focus": focused_name(),
            }
        e = editable(name)
        return {
            "text": e.get_text(),
            "cursor": e.get_property("cursor-position"),
            "bound": e.get_property("selection-bound"),
            "focus": focused_name(),
        }

    def set_state(name, text, cursor, bound, keep_history, done):
        """Puts text and selection in place as a program would, then waits for GTK to settle.

        The text and the selection are set in two steps with pauses between: GTK hands the
        X PRIMARY selection over asynchronously whenever a selection appears or goes, and a
        late notice that an earlier claim was lost collapses the new selection.  Unless
        `keep_history` is set, GTK 4's undo history is switched off while the text is set,
        which empties it, so that every sequence starts with no history."""
        is_view = name in ("view", "lines")
        buf = view_named(name).get_buffer()
        target = buf if is_view else widgets[name]
        quiet = not gtk3 and not keep_history
        if quiet:
            target.set_enable_undo(False)
        if is_view:
            buf.set_text(text)
        else:
            target.set_text(text)

        def select():
            if is_view:
                buf.select_range(buf.get_iter_at_offset(cursor), buf.get_iter_at_offset(bound))
            else:
                # select_region(start, end) leaves the caret at `end`, the bound at `start`.
                target.select_region(bound, cursor)
            if quiet:
                target.set_enable_undo(True)
            GLib.timeout_add(300, lambda: done(state(name)) or False)
            return False

        GLib.timeout_add(200, select)

    def entry_layout_info(name):
        """Pango's caret rectangles and character extents in the entry (GTK 3 only)."""
        e = widgets[name]
        layout = e.get_layout()
        ox, oy = e.get_layout_offsets()
        text = layout.get_text()
        raw = text.encode()
        scale = Pango.SCALE
        carets = []
        chars = []
        for i in range(len(text) + 1):
            bi = len(text[:i].encode())
            strong, weak = layout.get_cursor_pos(bi)
            carets.append(
                {
                    "offset": i,
                    "byte": bi,
                    "strong_x": strong.x / scale,
                    "weak_x": weak.x / scale,
                }
            )
            if i < len(text):
                r = layout.index_to_pos(bi)
                chars.append(
                    {
                        "offset": i,
                        "byte": bi,
                        "char": text[i],
                        "x": r.x / scale,
                        "width": r.width / scale,
                        "level": None,
                    }
                )
        # Embedding level of each character: odd is right-to-left.
        it = layout.get_iter()
        while True:
            run = it.get_run_readonly()
            if run is not None:
                item = run.item
                start, end = item.offset, item.offset + item.length
                for c in chars:
                    if start <= c["byte"] < end:
                        c["level"] = item.analysis.level
            if not it.next_run():
                break
        line = layout.get_line_readonly(0)
        ink, logical = layout.get_pixel_extents()
        alloc = e.get_allocation()
        keymap = Gdk.Keymap.get_for_display(Gdk.Display.get_default())
        return {
            "text": text,
            "bytes": len(raw),
            "layout_offset": [ox, oy],
            "layout_width": logical.width,
            "entry_width": alloc.width,
            "line_resolved_dir": line.get_resolved_direction().value_nick,
            "context_base_dir": layout.get_context().get_base_dir().value_nick,
            "find_base_dir": Pango.find_base_dir(text, -1).value_nick,
            "widget_direction": e.get_direction().value_nick,
            "keymap_direction": keymap.get_direction().value_nick,
            "xalign": e.get_alignment(),
            "gtk_split_cursor": settings.get_property("gtk-split-cursor"),
            "carets": carets,
            "chars": chars,
        }

    def caret_pixels(name, done):
        """Columns (relative to the layout's origin) where GTK drew the primary and secondary
        caret, found by their colours in a grab of the entry's pixels."""
        e = widgets[name]

        def grab():
            alloc = e.get_allocation()
            pix = Gdk.pixbuf_get_from_window(
                win.get_window(), alloc.x, alloc.y, alloc.width, alloc.height
            )
            ox, _ = e.get_layout_offsets()
            # The layout offset is in the entry's own coordinates (its allocation's origin).
            n = pix.get_n_channels()
            stride = pix.get_rowstride()
            data = pix.get_pixels()
            primary, secondary = {}, {}
            for y in range(pix.get_height()):
                for x in range(pix.get_width()):
                    p = y * stride + x * n
                    r, g, b = data[p], data[p + 1], data[p + 2]
                    if r > 150 and g < 100 and b < 100:
                        primary[x - ox] = primary.get(x - ox, 0) + 1
                    elif b > 150 and r < 100 and g < 100:
                        secondary[x - ox] = secondary.get(x - ox, 0) + 1
            done(
                {
                    "primary_columns": sorted(primary.items()),
                    "secondary_columns": sorted(secondary.items()),
                }
            )
            return False

        e.queue_draw()
        GLib.timeout_add(250, grab)

    def view_root_position(offset, dx):
        """Root-window coordinates of the left edge of character `offset` in the text view
        (GTK 3), vertically centred on its row."""
        buf = view.get_buffer()
        loc = view.get_iter_location(buf.get_iter_at_offset(offset))
        x, y = view.buffer_to_window_coords(Gtk.TextWindowType.WIDGET, loc.x, loc.y)
        alloc = view.get_allocation()
        _, wx, wy = win.get_window().get_origin()
        return {
            "x": int(round(wx + alloc.x + x + dx)),
            "y": int(round(wy + alloc.y + y + loc.height / 2)),
        }

    def root_position(name, offset, dx=0):
        """Root-window coordinates of the left edge of character `offset` in an entry or the
        text view (GTK 3), vertically centred; in an entry `offset == len(text)` gives the end
        of the text."""
        if name == "view":
            return view_root_position(offset, dx)
        e = widgets[name]
        layout = e.get_layout()
        text = layout.get_text()
        ox, oy = e.get_layout_offsets()
        if offset < len(text):
            r = layout.index_to_pos(len(text[:offset].encode()))
            x = r.x / Pango.SCALE
        else:
            _, logical = layout.get_pixel_extents()
            x = logical.x + logical.width
        alloc = e.get_allocation()
        if not 0 <= ox + x + dx < alloc.width:
            raise ValueError(f"offset {offset} of {text!r} is outside the entry")
        _, wx, wy = win.get_window().get_origin()
        return {
            "x": int(round(wx + alloc.x + ox + x + dx)),
            "y": int(round(wy + alloc.y + alloc.height / 2)),
        }

    def cluster_position(name, offset, quarter):
        """Root-window coordinates `quarter` quarters of the way into code point `offset` of an
        entry (GTK 3), in reading order: its glyph cluster's width shared by the cluster's code
        points in equal parts, vertically centred."""
        e = widgets[name]
        layout = e.get_layout()
        text = layout.get_text()
        byte = len(text[:offset].encode())
        left, right, first, count, rtl = cluster_of(layout, text, byte)
        share = (right - left) / count
        k = len(text.encode()[first:byte].decode())
        into = share * (k + quarter / 4)
        x = right - into if rtl else left + into
        ox, _ = e.get_layout_offsets()
        alloc = e.get_allocation()
        _, wx, wy = win.get_window().get_origin()
        # The pointer stands on whole pixels: the fraction of the code point's share it clicks.
        px = int(round(x))
        into = (right - px) if rtl else (px - left)
        # A code point of no width (a mark of a cluster of its own) is clicked where it stands.
        fraction = round(into / share - k, 3) if share > 0 else quarter / 4
        return {"x": wx + alloc.x + ox + px, "y": int(round(wy + alloc.y + alloc.height / 2)),
                "fraction": fraction}

    def selection_columns(name, spans, done):
        """In the entry set in the menus' field font, each span of `spans` selected in turn:
        the pixel columns GTK drew the selection's colour in, relative to the layout's left
        edge, as [left, right) runs (GTK 3)."""
        e = widgets[name]
        e.get_style_context().add_class("field")
        out = []

        def select(i):
            if i == len(spans):
                e.get_style_context().remove_class("field")
                done(out)
                return False
            e.select_region(*spans[i])
            e.queue_draw()
            GLib.timeout_add(200, lambda: grab(i))
            return False

        def grab(i):
            alloc = e.get_allocation()
            pix = Gdk.pixbuf_get_from_window(win.get_window(), alloc.x, alloc.y, alloc.width,
                                             alloc.height)
            ox, _ = e.get_layout_offsets()
            _, logical = e.get_layout().get_pixel_extents()
            n, stride, data = pix.get_n_channels(), pix.get_rowstride(), pix.get_pixels()
            columns = set()
            # Within the text's ends, in every row but those of the entry's focus border (of that
            # colour, across the whole entry), whatever height the text's fonts take.
            def selected(x, y):
                p = y * stride + x * n
                # Adwaita's selection: #3584e4 behind the selected text.
                return (abs(data[p] - 0x35) < 24 and abs(data[p + 1] - 0x84) < 24
                        and abs(data[p + 2] - 0xE4) < 24)

            width = pix.get_width()
            for y in range(pix.get_height()):
                if sum(selected(x, y) for x in range(width)) > width * 0.9:
                    continue
                for x in range(max(ox - 2, 0), min(ox + logical.width + 2, width)):
                    if selected(x, y):
                        columns.add(x - ox)
            runs = []
            for x in sorted(columns):
                if runs and runs[-1][1] == x:
                    runs[-1][1] = x + 1
                else:
                    runs.append([x, x + 1])
            out.append(runs)
            return select(i + 1)

        GLib.timeout_add(300, lambda: select(0))

    def field_font(name, on):
        """The entry set in the menus' field font (DejaVu Sans Mono, 14 px), or back in its
        own."""
        context = widgets[name].get_style_context()
        (context.add_class if on else context.remove_class)("field")

    def reader_carets(name, done):
        """In the entry set in the menus' field font, a reader puts the caret at each offset in
        turn (GTK 3): where Pango's layout puts the strong and the weak caret for it, and the
        columns GTK drew its carets in, relative to the layout's left edge. A caret is a line
        as tall as the text with a flag at its foot: its line is the column it drew most
        pixels in."""
        e = widgets[name]
        field_font(name, True)
        layout = e.get_layout()
        text = layout.get_text()
        out = []

        def line_of(columns):
            return max(columns, key=lambda c: (c[1], -c[0]))[0] if columns else None

        def put(offset):
            if offset > len(text):
                field_font(name, False)
                done(out)
                return False
            e.get_accessible().set_caret_offset(offset)
            e.queue_draw()
            GLib.timeout_add(200, lambda: grab(offset))
            return False

        def grab(offset):
            def drawn(columns):
                strong, weak = e.get_layout().get_cursor_pos(len(text[:offset].encode()))
                out.append({"offset": offset, "cursor": e.get_property("cursor-position"),
                            "strong": strong.x / Pango.SCALE, "weak": weak.x / Pango.SCALE,
                            "primary": line_of(columns["primary_columns"]),
                            "secondary": line_of(columns["secondary_columns"])})
                put(offset + 1)

            caret_pixels(name, drawn)
            return False

        GLib.timeout_add(300, lambda: put(0))

    def field_midpoints(name):
        """In the entry set in the menus' field font (GTK 3), the points a click can stand on
        (whole pixels) that are exactly the middle of a glyph cluster or of a code point's
        share of its cluster (its code points sharing it in equal parts in the direction it is
        read): each as the code point and the fraction of its share it stands at, and where it
        is on the screen."""
        from fractions import Fraction

        e = widgets[name]
        layout = e.get_layout()
        text = layout.get_text()
        raw = text.encode()
        ox, _ = e.get_layout_offsets()
        alloc = e.get_allocation()
        _, wx, wy = win.get_window().get_origin()
        found = {}
        for offset in range(len(text)):
            left, right, first, count, rtl = cluster_of(layout, text, len(text[:offset].encode()))
            if offset != len(raw[:first].decode()):
                continue
            # In 1024ths of a pixel, as Pango places glyphs: exact.
            left, right = round(left * Pango.SCALE), round(right * Pango.SCALE)
            width = right - left
            if width <= 0:
                continue
            into = {Fraction(width * (2 * k + 1), 2 * count) for k in range(count)}
            into.add(Fraction(width, 2))
            for x in into:
                at = right - x if rtl else left + x
                if at.denominator != 1 or at % Pango.SCALE != 0:
                    continue
                place = x * count / width
                k = min(int(place), count - 1)
                found[(offset + k, float(place - k))] = int(at) // Pango.SCALE
        return [{"offset": k, "fraction": f, "x": wx + alloc.x + ox + px,
                 "y": int(round(wy + alloc.y + alloc.height / 2))}
                for (k, f), px in sorted(found.items())]

    def screenshot(path, done):
        def grab():
            w = win.get_window()
            pix = Gdk.pixbuf_get_from_window(w, 0, 0, w.get_width(), w.get_height())
            pix.savev(path, "png", [], [])
            done({"saved": path})
            return False

        win.queue_draw()
        GLib.timeout_add(250, grab)

    def view_window(title, x, y, css, css_class):
        """A window of its own at (x, y), beside the main one, and a text view wrapping words
        and else characters, of the CSS class `css_class` that `css` styles (GTK 3 only)."""
        window = Gtk.Window(title=title)
        window.move(x, y)
        # Keys sent to it end with the marker too.
        window.connect("key-press-event", lambda _w, ev: on_marker(ev.keyval))
        view = Gtk.TextView()
        view.set_wrap_mode(Gtk.WrapMode.WORD_CHAR)
        view.get_style_context().add_class(css_class)
        provider = Gtk.CssProvider()
        provider.load_from_data(css.encode())
        Gtk.StyleContext.add_provider_for_screen(
            Gdk.Screen.get_default(), provider, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        return window, view

    # A text view of its own, in a window of its own beside the main one, set in the menus'
    # field font and as wide as a number of its characters: its wrapped display lines, what its
    # accessible text gives a reader of them, and its double click (GTK 3 only).
    lines = {}

    def lines_view_op(cmd, done):
        op = cmd["op"]
        if op == "lines_view_set":
            if "view" not in lines:
                window, lines_view = view_window("gtk3 lines reference", 660, 10,
                                                 LINES_VIEW_CSS, "lines")
                # At its own width, not stretched to the window's.
                lines_view.set_halign(Gtk.Align.START)
                lines_box = Gtk.Box()
                lines_box.pack_start(lines_view, False, False, 0)
                window.add(lines_box)
                window.show_all()
                lines.update(window=window, view=lines_view)
            lines_view = lines["view"]
            # As wide as `columns` characters and less than one more.
            sample = lines_view.create_pango_layout("x" * 100)
            advance = sample.get_extents()[1].width / Pango.SCALE / 100
            lines_view.set_size_request(int(advance * cmd["columns"] + advance / 2), 200)
            lines_view.get_buffer().set_text(cmd["text"])

            def measured():
                buf = lines_view.get_buffer()
                it = buf.get_start_iter()
                starts = [0]
                while lines_view.forward_display_line(it) and not it.is_end():
                    starts.append(it.get_offset())
                width = lines_view.get_visible_rect().width
                done({"advance": advance, "text_width": width,
                      "columns": int(width // advance), "display_line_starts": starts})
                return False

            GLib.timeout_add(400, measured)
        elif op == "lines_view_xid":
            done(lines["window"].get_window().get_xid())
        elif op == "lines_view_accessible":
            done(accessible_spans(lines["view"], "line"))
        elif op == "lines_view_point":
            # Root coordinates of a point `fraction` of the character's width into it, on
            # its row's middle.
            lines_view = lines["view"]
            buf = lines_view.get_buffer()
            loc = lines_view.get_iter_location(buf.get_iter_at_offset(cmd["offset"]))
            x, y = lines_view.buffer_to_window_coords(Gtk.TextWindowType.WIDGET, loc.x, loc.y)
            _, wx, wy = lines_view.get_window(Gtk.TextWindowType.WIDGET).get_origin()
            done({"x": int(round(wx + x + loc.width * cmd["fraction"])),
                  "y": int(round(wy + y + loc.height / 2)), "width": loc.width})
        elif op == "lines_view_state":
            buf = lines["view"].get_buffer()
            done({"text": buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True),
                  "cursor": buf.get_iter_at_mark(buf.get_insert()).get_offset(),
                  "bound": buf.get_iter_at_mark(buf.get_selection_bound()).get_offset()})
        elif op == "lines_view_close":
            if "window" in lines:
                lines.pop("window").destroy()
                lines.clear()
            done(True)
        else:
            raise ValueError(f"unknown op {op}")

    # A text view in a scrolled window of its own, in a window of its own, set in the menus'
    # field font at the width of the menus' description: where its display lines stand, the
    # caret at each place, and how tall the scrolled window grows between 3 and 6 lines
    # (GTK 3 only).
    rows = {}

    def rows_view_op(cmd, done):
        op = cmd["op"]
        if op == "rows_view_set":
            if "view" not in rows:
                window, rows_view = view_window("gtk3 rows reference", 660, 420, ROWS_VIEW_CSS,
                                                "rows")
                # It scrolls with no scroll bar of its own, which would take room beside it.
                scrolled = Gtk.ScrolledWindow()
                scrolled.set_policy(Gtk.PolicyType.NEVER, Gtk.PolicyType.EXTERNAL)
                scrolled.set_propagate_natural_height(True)
                scrolled.add(rows_view)
                scrolled.set_valign(Gtk.Align.START)
                scrolled.set_halign(Gtk.Align.START)
                rows_box = Gtk.Box()
                rows_box.pack_start(scrolled, False, False, 0)
                window.add(rows_box)
                window.set_default_size(cmd["width"] + 40, 400)
                window.show_all()
                rows_view.grab_focus()
                rows.update(window=window, view=rows_view, scrolled=scrolled)
            rows_view, scrolled = rows["view"], rows["scrolled"]
            rows["scrolled"].set_size_request(cmd["width"], -1)
            buf = rows_view.get_buffer()

            def line_height():
                # A line of the view's font: the one row of the view while it is still empty.
                _, height = rows_view.get_line_yrange(buf.get_start_iter())
                rows["line"] = height
                scrolled.set_max_content_height(ROWS_VIEW_LINES[1] * height)
                scrolled.set_min_content_height(ROWS_VIEW_LINES[0] * height)
                return set_text()

            def set_text():
                buf.set_text(cmd["text"])
                GLib.timeout_add(400, lambda: measured(rows["line"]) or False)
                return False

            def measured(line):
                try:
                    measure(line)
                except Exception as exc:  # reported to the driver, which stops
                    reply({"error": repr(exc)})

            def measure(line):
                text = cmd["text"]
                starts, it = [0], buf.get_start_iter()
                while rows_view.forward_display_line(it) and not it.is_end():
                    starts.append(it.get_offset())
                if text.endswith("\n"):
                    starts.append(len(text))
                # Where GTK finds a point's display line: the first and the last pixel row
                # whose point lands on each.
                bottom = sum(rows_view.get_line_yrange(buf.get_end_iter()))
                found = {}
                for y in range(bottom):
                    _, at = rows_view.get_iter_at_location(0, y)
                    start = max(s for s in starts if s <= at.get_offset())
                    top, height = found.get(start, (y, 0))
                    found[start] = (top, y + 1 - top)
                # Each line's top, height and baseline, from the layout the view sets its
                # paragraph in (between pixels where a run raised off the baseline makes a
                # line so tall), whose lines must be where the view finds its own.
                baselines = []
                for number in range(buf.get_line_count()):
                    paragraph = buf.get_iter_at_line(number)
                    end = paragraph.copy()
                    if not end.ends_line():
                        end.forward_to_line_end()
                    ptop, pheight = rows_view.get_line_yrange(paragraph)
                    layout = rows_view.create_pango_layout(buf.get_text(paragraph, end, True))
                    layout.set_width((rows_view.get_visible_rect().width - 1) * Pango.SCALE)
                    layout.set_wrap(Pango.WrapMode.WORD_CHAR)
                    lit = layout.get_iter()
                    first = paragraph.get_offset()
                    ptext = buf.get_text(paragraph, end, True).encode()
                    while True:
                        # The line's first character (the iterator's index is its leftmost
                        # run's, which a line read right to left ends with).
                        start = first + len(ptext[:lit.get_line_readonly().start_index].decode())
                        y0, y1 = lit.get_line_yrange()
                        baselines.append({"start": start, "top": ptop + y0 / Pango.SCALE,
                                          "height": (y1 - y0) / Pango.SCALE,
                                          "baseline": ptop + lit.get_baseline() / Pango.SCALE,
                                          "paragraph_end": ptop + pheight})
                        if not lit.next_line():
                            break
                for laid in baselines:
                    top, height = found.get(laid["start"], (None, None))
                    # The view stands the next paragraph at the pixel nearest this one's end.
                    first = math.ceil(laid["top"])
                    last = min(math.ceil(laid["top"] + laid["height"]),
                               laid.pop("paragraph_end"))
                    if (top, height) != (first, last - first):
                        raise ValueError(f"the view finds its line at {laid['start']} at {top}+"
                                         f"{height}, its layout stands it at {laid['top']}+"
                                         f"{laid['height']}")
                carets = []
                for offset in range(len(text) + 1):
                    strong, _ = rows_view.get_cursor_locations(buf.get_iter_at_offset(offset))
                    carets.append([strong.y, strong.height])
                done({"width": rows_view.get_visible_rect().width, "line": line,
                      "rows": baselines, "carets": carets,
                      "scrolled": scrolled.get_allocated_height()})

            GLib.timeout_add(400, line_height if "line" not in rows else set_text)
        elif op == "rows_view_xid":
            done(rows["window"].get_window().get_xid())
        elif op == "rows_view_scroll":
            done(rows["scrolled"].get_vadjustment().get_value())
        elif op == "rows_view_close":
            if "window" in rows:
                rows.pop("window").destroy()
                rows.clear()
            done(True)
        else:
            raise ValueError(f"unknown op {op}")

    def rows_across_op(cmd, done):
        """The rows view (`rows_view_set` put its text in): where GTK draws the caret at each
        offset across its rows, the caret a reader puts, and its state."""
        op = cmd["op"]
        rows_view = rows["view"]
        buf = rows_view.get_buffer()

        def view_state():
            return {"text": buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True),
                    "cursor": buf.get_iter_at_mark(buf.get_insert()).get_offset(),
                    "bound": buf.get_iter_at_mark(buf.get_selection_bound()).get_offset()}

        if op == "rows_across_state":
            done(view_state())
        elif op == "rows_across_reader_caret":
            done(accessible_select(rows_view, cmd["offset"], cmd["offset"], view_state))
        elif op == "rows_across_carets":
            rows_across_carets(rows_view, rows["window"], done)
        else:
            raise ValueError(f"unknown op {op}")

    def rows_across_carets(rows_view, window, done):
        """The caret put at each offset in turn, scrolled into sight: Pango's strong and weak
        caret (in pixels from the left edge of the view's text), and whether GTK drew its
        primary and its secondary caret, found by their colours in the view's pixels."""
        buf = rows_view.get_buffer()
        count = buf.get_char_count()
        adjustment = rows["scrolled"].get_vadjustment()
        out = []

        def put(offset):
            if offset > count:
                done(out)
                return False
            buf.place_cursor(buf.get_iter_at_offset(offset))
            rows_view.scroll_mark_onscreen(buf.get_insert())
            GLib.timeout_add(150, lambda: settle(offset, adjustment.get_value()))
            return False

        def settle(offset, scrolled):
            # GTK eases a scroll: drawn once it stands still.
            if adjustment.get_value() != scrolled:
                GLib.timeout_add(100, lambda: settle(offset, adjustment.get_value()))
                return False
            rows_view.queue_draw()
            GLib.timeout_add(120, lambda: grab(offset))
            return False

        def grab(offset):
            strong, weak = rows_view.get_cursor_locations(buf.get_iter_at_offset(offset))
            alloc = rows_view.get_allocation()
            x0, y0 = rows_view.translate_coordinates(window, 0, 0)
            pix = Gdk.pixbuf_get_from_window(window.get_window(), x0, y0, alloc.width,
                                             alloc.height)
            n, stride, data = pix.get_n_channels(), pix.get_rowstride(), pix.get_pixels()
            primary = secondary = False
            for y in range(pix.get_height()):
                for x in range(pix.get_width()):
                    p = y * stride + x * n
                    r, g, b = data[p], data[p + 1], data[p + 2]
                    primary |= r > 150 and g < 100 and b < 100
                    secondary |= b > 150 and r < 100 and g < 100
            out.append({"offset": offset, "strong": strong.x, "weak": weak.x,
                        "primary": primary, "secondary": secondary})
            return put(offset + 1)

        GLib.timeout_add(300, lambda: put(0))

    # A wrapping label of its own, in a window of its own, set in the menus' field font and
    # about as many characters wide as the lines view: the rows Pango drew of its text and the
    # line spans its accessible text gives a reader of them (GTK 3 only).
    label_window = {}

    def label_lines(text, done):
        if "label" not in label_window:
            window = Gtk.Window(title="gtk3 label reference")
            window.move(660, 300)
            label = Gtk.Label()
            label.set_line_wrap(True)
            label.set_line_wrap_mode(Pango.WrapMode.WORD_CHAR)
            label.set_width_chars(LINES_VIEW_COLUMNS)
            label.set_max_width_chars(LINES_VIEW_COLUMNS)
            label.set_xalign(0)
            label.get_style_context().add_class("lines")
            css = Gtk.CssProvider()
            css.load_from_data(LINES_VIEW_CSS.replace("textview.lines, textview.lines text",
                                                      "label.lines").encode())
            label.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
            window.add(label)
            window.show_all()
            label_window.update(window=window, label=label)
        label = label_window["label"]
        label.set_text(text)

        def measured():
            layout = label.get_layout()
            raw = text.encode()
            starts = [len(raw[:line.start_index].decode()) for line in layout.get_lines_readonly()]
            done({"row_starts": starts, "spans": accessible_spans(label, "line")})
            return False

        GLib.timeout_add(400, measured)

    # A window of its own beside the main one with a control of each kind the menus have and a
    # label in the menus' label and note fonts, asked as a screen reader asks them (GTK 3
    # only): each control to take the focus, where each character of the label stands, and a
    # text boundary of a type ATK does not have.
    reader = {}

    def reader_window():
        if "window" in reader:
            return reader
        window = Gtk.Window(title="gtk3 reader reference")
        window.move(10, 520)
        css = Gtk.CssProvider()
        css.load_from_data(READER_CSS.encode())
        Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                                 Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        chosen = Gtk.RadioButton.new_with_label(None, "Arena: Small")
        insensitive = Gtk.Button(label="Send to Support")
        insensitive.set_sensitive(False)
        text = Gtk.Label()
        text.set_xalign(0)
        controls = {"before": Gtk.Button(label="Before"), "button": Gtk.Button(label="Play"),
                    "toggle": Gtk.CheckButton(label="Mute"), "chosen": chosen,
                    "radio": Gtk.RadioButton.new_with_label_from_widget(chosen, "Arena: Medium"),
                    "entry": Gtk.Entry(), "label": Gtk.Label(label="Your name"),
                    "insensitive": insensitive, "text": text}
        for control in controls.values():
            column.pack_start(control, False, False, 0)
        window.add(column)
        window.show_all()
        reader.update(controls, window=window)
        return reader

    def reader_focused():
        focus = reader["window"].get_focus()
        return next((name for name, w in reader.items() if w is focus), None)

    def reader_op(cmd, done):
        import ctypes
        import warnings

        gi.require_version("Atk", "1.0")
        from gi.repository import Atk

        warnings.simplefilter("ignore", DeprecationWarning)
        op = cmd["op"]
        controls = reader_window()
        entry = controls["entry"]
        if op == "reader_grab":
            # The entry holds the text with the caret at `caret`; the focus is on `start`
            # before the reader asks the control to take it.
            entry.set_text(cmd["text"])
            controls[cmd["start"]].grab_focus()
            entry.select_region(cmd["caret"], cmd["caret"])

            def grab():
                before = {"focus": reader_focused(), "text": entry.get_text(),
                          "cursor": entry.get_property("cursor-position"),
                          "bound": entry.get_property("selection-bound")}
                answer = controls[cmd["widget"]].get_accessible().grab_focus()
                GLib.timeout_add(300, lambda: done({
                    "answer": bool(answer), "before": before, "focus": reader_focused(),
                    "text": entry.get_text(), "cursor": entry.get_property("cursor-position"),
                    "bound": entry.get_property("selection-bound")}) or False)
                return False

            GLib.timeout_add(300, grab)
        elif op == "reader_extents":
            label = controls["text"]
            context = label.get_style_context()
            for style in READER_LABEL_TRACKING:
                context.remove_class("reader-" + style)
            context.add_class("reader-" + cmd["style"])
            spacing = Pango.AttrList()
            spacing.insert(Pango.attr_letter_spacing_new(
                round(READER_LABEL_TRACKING[cmd["style"]] * Pango.SCALE)))
            label.set_attributes(spacing)
            label.set_text(cmd["text"])

            def measured():
                # Each character's box as the label's accessible text gives it in the window,
                # from the top-left corner of the layout it draws.
                x, y = label.get_layout_offsets()
                text = label.get_accessible()
                boxes = []
                for offset in range(len(cmd["text"]) + 1):
                    box = text.get_character_extents(offset, Atk.CoordType.WINDOW)
                    boxes.append([box.x - x, box.y - y, box.width, box.height])
                done(boxes)
                return False

            GLib.timeout_add(400, measured)
        elif op == "reader_boundaries":
            # Asked through ATK's C calls: introspection takes no boundary type ATK lacks.
            atk = ctypes.CDLL("libatk-1.0.so.0")
            capsule = ctypes.pythonapi.PyCapsule_GetPointer
            capsule.restype = ctypes.c_void_p
            capsule.argtypes = [ctypes.py_object, ctypes.c_char_p]
            entry.set_text(cmd["text"])
            controls["text"].set_text(cmd["text"])
            out = {}
            for widget in ("entry", "text"):
                accessible = capsule(controls[widget].get_accessible().__gpointer__, None)
                spans = {}
                for call in ("at", "before", "after"):
                    ask = getattr(atk, f"atk_text_get_text_{call}_offset")
                    ask.restype = ctypes.c_void_p
                    ask.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint,
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
                    for boundary in cmd["boundaries"]:
                        given = []
                        for offset in range(len(cmd["text"]) + 1):
                            start, end = ctypes.c_int(-9), ctypes.c_int(-9)
                            got = ask(accessible, offset, boundary, ctypes.byref(start),
                                      ctypes.byref(end))
                            said = ctypes.string_at(got).decode() if got else None
                            if said != cmd["text"][start.value:end.value]:
                                raise ValueError(f"{call} {boundary} at {offset} said {said!r} "
                                                 f"for {start.value}-{end.value}")
                            given.append([start.value, end.value])
                        spans[f"{call}_boundary_{boundary}"] = given
                out[widget] = spans
            done(out)
        elif op == "reader_close":
            if "window" in reader:
                reader.pop("window").destroy()
                reader.clear()
            done(True)
        else:
            raise ValueError(f"unknown op {op}")

    def handle(line):
        cmd = json.loads(line)
        op = cmd["op"]
        try:
            if op == "state":
                reply({"ok": state(cmd["widget"])})
            elif op == "set":
                cursor = cmd.get("cursor", len(cmd["text"]))
                bound = cmd.get("bound", cursor)
                set_state(cmd["widget"], cmd["text"], cursor, bound,
                          cmd.get("keep_history", False), lambda st: reply({"ok": st}))
            elif op == "focus":
                if cmd["widget"] == "lines":
                    lines["view"].grab_focus()
                    reply({"ok": "lines"})
                else:
                    widgets[cmd["widget"]].grab_focus()
                    reply({"ok": focused_name()})
            elif op == "mono":
                ctx = view.get_style_context()
                (ctx.add_class if cmd["on"] else ctx.remove_class)("mono")
                # Let the new font reach the layout before anything measures it.
                GLib.timeout_add(300, lambda: reply({"ok": True}) or False)
            elif op == "layout":
                reply({"ok": entry_layout_info(cmd["widget"])})
            elif op == "caret_pixels":
                caret_pixels(cmd["widget"], lambda r: reply({"ok": r}))
            elif op == "root_position":
                reply({"ok": root_position(cmd["widget"], cmd["offset"], cmd.get("dx", 0))})
            elif op == "setting":
                settings.set_property(cmd["name"], cmd["value"])
                reply({"ok": settings.get_property(cmd["name"])})
            elif op == "settings":
                if gtk3:
                    keymap = Gdk.Keymap.get_for_display(Gdk.Display.get_default())
                    keyboard_dir = keymap.get_direction().value_nick
                else:
                    seat = Gdk.Display.get_default().get_default_seat()
                    keyboard_dir = seat.get_keyboard().get_direction().value_nick
                reply({"ok": {"gtk_split_cursor": settings.get_property("gtk-split-cursor"),
                              "keyboard_direction": keyboard_dir,
                              "gtk_entry_select_on_focus": settings.get_property(
                                  "gtk-entry-select-on-focus"),
                              "gtk_enable_primary_paste": settings.get_property(
                                  "gtk-enable-primary-paste")}})
            elif op == "accessible_words":
                reply({"ok": accessible_words(widgets[cmd["widget"]])})
            elif op == "selection_columns":
                selection_columns(cmd["widget"], cmd["spans"], lambda r: reply({"ok": r}))
            elif op == "label_lines":
                label_lines(cmd["text"], lambda r: reply({"ok": r}))
            elif op == "cluster_position":
                reply({"ok": cluster_position(cmd["widget"], cmd["offset"], cmd["quarter"])})
            elif op == "accessible_select":
                # An entry, the window's text view or the lines view.
                widget = lines["view"] if cmd["widget"] == "lines" else widgets[cmd["widget"]]
                reply({"ok": accessible_select(widget, cmd["start"], cmd["end"],
                                               lambda: state(cmd["widget"]))})
            elif op == "field_font":
                field_font(cmd["widget"], cmd["on"])
                # Let the new font reach the layout before anything measures it.
                GLib.timeout_add(300, lambda: reply({"ok": True}) or False)
            elif op == "reader_carets":
                reader_carets(cmd["widget"], lambda r: reply({"ok": r}))
            elif op == "field_midpoints":
                reply({"ok": field_midpoints(cmd["widget"])})
            elif op == "line_breaks":
                # Where the text view's layout lets a line of the text break, between its first
                # and its last character (GTK 3): laid out to wrap by word at a width nothing
                # fits, each line starts at one. (Introspection reads Pango's own break
                # attributes, bit fields, wrongly.)
                layout = view.create_pango_layout(cmd["text"])
                layout.set_width(1)
                layout.set_wrap(Pango.WrapMode.WORD)
                raw = cmd["text"].encode()
                reply({"ok": [len(raw[:line.start_index].decode())
                              for line in layout.get_lines_readonly()[1:]]})
            elif op == "view_info":
                alloc = view.get_allocation()
                reply({"ok": {"width": alloc.width}})
            elif op == "offset_edits":
                reply({"ok": reader_edits(cmd["widget"], cmd["text"], cmd["calls"])})
            elif op.startswith("reader_"):
                reader_op(cmd, lambda r: reply({"ok": r}))
            elif op.startswith("lines_view"):
                lines_view_op(cmd, lambda r: reply({"ok": r}))
            elif op.startswith("rows_view"):
                rows_view_op(cmd, lambda r: reply({"ok": r}))
            elif op.startswith("rows_across"):
                rows_across_op(cmd, lambda r: reply({"ok": r}))
            elif op == "screenshot":
                screenshot(cmd["path"], lambda r: reply({"ok": r}))
            elif op == "quit":
                reply({"ok": True})
                loop.quit()
            else:
                reply({"error": f"unknown op {op}"})
        except Exception as exc:  # reported to the driver, which stops
            reply({"error": repr(exc)})
        return False

    def read_commands():
        for line in sys.stdin:
            GLib.idle_add(handle, line)
        GLib.idle_add(loop.quit)

    def announce():
        if gtk3:
            xid = win.get_window().get_xid()
        else:
            xid = GdkX11.X11Surface.get_xid(win.get_surface())
        reply({"ready": xid, "gtk": [Gtk.get_major_version(), Gtk.get_minor_version(),
                                     Gtk.get_micro_version()]})
        threading.Thread(target=read_commands, daemon=True).start()
        return False

    if gtk3:
        win.connect("destroy", lambda _w: loop.quit())
        win.show_all()
    else:
        win.connect("close-request", lambda _w: loop.quit() or False)
        win.present()
    GLib.timeout_add(500, announce)
    loop.run()


# ---------------------------------------------------------------------------------------------
# The driver: starts an app, sends real X input with xdotool, records the states.
# ---------------------------------------------------------------------------------------------


def cluster_of(layout, text, byte):
    """The glyph cluster of the layout's first line that holds the byte offset `byte`: its left
    and right edges in pixels, the byte its code points start at, how many code points it
    holds and whether it reads right to left. Pango's glyph strings are read through ctypes
    (pango_glyph_runs.py's structures), which GObject introspection does not reach."""
    import ctypes

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import pango_glyph_runs as glyph_runs

    pango = ctypes.CDLL("libpango-1.0.so.0")
    pango.pango_layout_get_iter.restype = ctypes.c_void_p
    pango.pango_layout_get_iter.argtypes = [ctypes.c_void_p]
    pango.pango_layout_iter_get_run_readonly.restype = ctypes.POINTER(glyph_runs.GlyphItem)
    pango.pango_layout_iter_get_run_readonly.argtypes = [ctypes.c_void_p]
    pango.pango_layout_iter_next_run.argtypes = [ctypes.c_void_p]
    pango.pango_layout_iter_get_run_extents.argtypes = [
        ctypes.c_void_p, ctypes.POINTER(glyph_runs.Rectangle), ctypes.POINTER(glyph_runs.Rectangle)]
    pango.pango_layout_iter_free.argtypes = [ctypes.c_void_p]
    capsule = ctypes.pythonapi.PyCapsule_GetPointer
    capsule.restype = ctypes.c_void_p
    capsule.argtypes = [ctypes.py_object, ctypes.c_char_p]
    iterator = pango.pango_layout_get_iter(capsule(layout.__gpointer__, None))
    raw = text.encode()
    found = None
    while found is None:
        run = pango.pango_layout_iter_get_run_readonly(iterator)
        if run:
            item = run.contents.item.contents
            glyphs = run.contents.glyphs.contents
            ink, logical = glyph_runs.Rectangle(), glyph_runs.Rectangle()
            pango.pango_layout_iter_get_run_extents(iterator, ctypes.byref(ink),
                                                    ctypes.byref(logical))
            x = logical.x
            edges = {}  # cluster start: [left, right]
            for g in range(glyphs.num_glyphs):
                start = item.offset + glyphs.log_clusters[g]
                width = glyphs.glyphs[g].width
                span = edges.setdefault(start, [x, x])
                span[0], span[1] = min(span[0], x), max(span[1], x + width)
                x += width
            starts = sorted(edges)
            ends = starts[1:] + [item.offset + item.length]
            for start, end in zip(starts, ends):
                if start <= byte < end:
                    left, right = edges[start]
                    found = (left / 1024, right / 1024, start,
                             len(raw[start:end].decode()), item.analysis.level % 2 == 1)
        if found is None and not pango.pango_layout_iter_next_run(iterator):
            break
    pango.pango_layout_iter_free(iterator)
    if found is None:
        raise ValueError(f"no cluster holds byte {byte} of {text!r}")
    return found


def byte_offset(text, offset):
    return len(text[:offset].encode())


def summarise_text(text):
    """Long texts are kept as their length, ends and a digest rather than in full."""
    if len(text) <= 60:
        return text
    return f"{text[:12]}…({len(text)} chars)…{text[-12:]}"


class App:
    def __init__(self, major, fonts):
        """GTK `major` in a process of its own, on the fontconfig file `fonts` (None: the
        fonts fontconfig finds here)."""
        env = dict(os.environ)
        if fonts is not None:
            env["FONTCONFIG_FILE"] = fonts
        env.update(
            {
                "GDK_BACKEND": "x11",
                "GTK_CSD": "0",
                "GTK_IM_MODULE": "gtk-im-context-simple",
                "NO_AT_BRIDGE": "1",
                "GTK_A11Y": "none",
                "GSK_RENDERER": "cairo",
                "GSETTINGS_BACKEND": "memory",
            }
        )
        self.major = major
        self.proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--app", str(major)],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            env=env,
            text=True,
            encoding="utf-8",
        )
        ready = self._read()
        self.xid = ready["ready"]
        self.version = ".".join(map(str, ready["gtk"]))
        self.focus_window()

    def _read(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError(f"GTK {self.major} app ended")
        return json.loads(line)

    def call(self, **cmd):
        self.proc.stdin.write(json.dumps(cmd, ensure_ascii=False) + "\n")
        self.proc.stdin.flush()
        while True:
            msg = self._read()
            if "marker" in msg:
                continue  # a late marker from an earlier step
            if "error" in msg:
                raise RuntimeError(f"GTK {self.major}: {msg['error']} for {cmd}")
            return msg["ok"]

    def focus_window(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.xid)], check=True)
        time.sleep(0.2)

    def xdotool(self, *args):
        """Runs one xdotool command chain, then the marker key, and waits for GTK to see it."""
        if VERBOSE:
            print(f"gtk{self.major}: xdotool {' '.join(args)}", file=sys.stderr, flush=True)
        subprocess.run(["xdotool", *args], check=True)
        # A second run: `xdotool type` would take the marker's words as more text to type.
        subprocess.run(["xdotool", "key", MARKER_KEY], check=True)
        while "marker" not in self._read():
            pass

    def keys(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def type(self, text, delay=30):
        self.xdotool("type", "--delay", str(delay), text)

    def set(self, widget, text, cursor, bound, keep_history=False):
        """Sets text and selection as a program would; checks that they held."""
        for _ in range(3):
            st = self.call(op="set", widget=widget, text=text, cursor=cursor, bound=bound,
                           keep_history=keep_history)
            if (st["text"], st["cursor"], st["bound"]) == (text, cursor, bound):
                return st
        raise RuntimeError(f"GTK {self.major}: {widget} did not keep {cursor}/{bound}: {st}")

    def settle(self, widget, minimum=0.3, limit=3.0):
        """Waits until the state holds still (for clipboard transfers, which are asynchronous)."""
        time.sleep(minimum)
        last = self.call(op="state", widget=widget)
        end = time.time() + limit
        while time.time() < end:
            time.sleep(0.1)
            now = self.call(op="state", widget=widget)
            if now == last:
                return now
            last = now
        return last

    def quit(self):
        try:
            self.call(op="quit")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.terminate()
            self.proc.wait()


def row(step, st):
    """One recorded step: text, caret and bound in code points and UTF-8 bytes."""
    text = st["text"]
    r = {
        "step": step,
        "text": summarise_text(text),
        "text_len": len(text),
        "cursor": st["cursor"],
        "bound": st["bound"],
        "cursor_byte": byte_offset(text, st["cursor"]),
        "bound_byte": byte_offset(text, st["bound"]),
    }
    if len(text) > 60:
        r["text_sha1"] = hashlib.sha1(text.encode()).hexdigest()[:12]
    for extra in ("line", "line_offset", "display_row", "caret_xy"):
        if extra in st:
            r[extra] = st[extra]
    if st.get("focus") is not None:
        r["focus"] = st["focus"]
    return r


class Recorder:
    """Runs sequences of input steps and keeps what GTK shows after each one."""

    def __init__(self, only):
        self.results = []
        self.only = only

    def wanted(self, mid):
        # Either way round, so that a group's gate ("C.entry.paste") lets its members through.
        return not self.only or any(mid.startswith(p) or p.startswith(mid) for p in self.only)

    def add(self, app, mid, title, widget, rows):
        self.results.append({"id": mid, "toolkit": f"gtk{app.major}", "gtk_version": app.version,
                             "widget": widget, "title": title, "rows": rows})

    def note(self, app, mid, title, data):
        if self.wanted(mid):
            self.results.append({"id": mid, "toolkit": f"gtk{app.major}",
                                 "gtk_version": app.version, "title": title, "data": data})

    def sequence(self, app, mid, title, widget, text, cursor, bound, steps):
        """Focuses the widget, sets its text and selection, then runs `steps`, recording the
        state after each.  A step is a tuple:
          ("key", keys...)          xdotool key chords, e.g. "shift+Right"
          ("until", key, limit)     the key again and again until the state stops changing
          ("type", text[, delay])   xdotool type (delay between keys in ms, default 30)
          ("paste", key)            a clipboard key; waits for the transfer to finish
          ("set", text, cursor, bound)  the program sets the text, keeping the undo history
          ("primary", text)         another client takes PRIMARY, holding `text` until the
                                    sequence ends
          ("middle", offset)        the middle button held 150 ms (as a person's click)
                                    1 px inside the left edge of character `offset`
          ("reader", offset)        a screen reader puts the caret at `offset` through the
                                    entry's accessible text (GTK 3)
        """
        if not self.wanted(mid):
            return
        app.call(op="focus", widget=widget)
        rows = [row("start", app.set(widget, text, cursor, bound))]
        owners = []
        try:
            self._steps(app, widget, steps, rows, owners)
        finally:
            for owner in owners:
                owner.stop()
        self.add(app, mid, title, widget, rows)

    def _steps(self, app, widget, steps, rows, owners):
        for step in steps:
            kind, args = step[0], step[1:]
            if kind == "key":
                app.keys(*args)
                rows.append(row(" ".join(args), app.call(op="state", widget=widget)))
            elif kind == "until":
                key, limit = args
                last = rows[-1]
                for i in range(1, limit + 1):
                    app.keys(key)
                    r = row(f"{key} #{i}", app.call(op="state", widget=widget))
                    rows.append(r)
                    if same_state(r, last):
                        break
                    last = r
            elif kind == "type":
                delay = args[1] if len(args) > 1 else 30
                app.type(args[0], delay)
                rows.append(row(f'type "{args[0]}"' + (f" ({delay} ms apart)" if delay != 30
                                                       else ""),
                                app.call(op="state", widget=widget)))
            elif kind == "paste":
                app.keys(args[0])
                rows.append(row(args[0], app.settle(widget)))
            elif kind == "set":
                st = app.set(widget, *args, keep_history=True)
                rows.append(row(f'program sets "{args[0]}" ({args[1]}/{args[2]})', st))
            elif kind == "primary":
                owners.append(SelectionOwner("primary", args[0]))
                rows.append(row(f"primary={args[0]}", app.settle(widget)))
            elif kind == "middle":
                click_at(app, widget, args[0], 1, "2", hold=0.15)
                rows.append(row(f"middle-click@{args[0]}", app.settle(widget)))
            elif kind == "reader":
                rows.append(row(f"reader-caret@{args[0]}", app.call(
                    op="accessible_select", widget=widget, start=args[0], end=args[0])))
            else:
                raise ValueError(kind)


def same_state(a, b):
    return all(a.get(k) == b.get(k) for k in ("text", "text_len", "cursor", "bound"))


def repeat(key, n):
    return [("key", key)] * n


def is_right_to_left(ch):
    """A letter written right to left: Hebrew, Arabic and their kin."""
    return unicodedata.bidirectional(ch) in ("R", "AL")


# --- A: movement and selection in a one-line entry ---------------------------------------------

MIXED = "ab שלום cd"
RTL_WITH_LATIN = "שלום abc עולם"
LATIN_FIRST = "abc שלום"
# A number inside a run read right to left stands one embedding level deeper than the run
# (here "67" at level 2 inside the Hebrew at level 1, in a left-to-right line).
NUMBER_IN_HEBREW_RUN = "x 45 אב 67 y"
HEBREW_WITH_NUMBER = "אב 123 גד"
HEBREW_WITH_LATIN_AND_NUMBER = "אבג abc 12 דה"
ARABIC = "abc مرحبا"
# Pango gives a zero-width space no width, so two caret places stand at one x in a line read
# right to left.
HEBREW_WITH_ZERO_WIDTH_SPACE = "אב\u200bגד"
# The texts the movement suite runs for, with the prefix of their measurements' ids.
MOVEMENT_TEXTS = (("A.mixed", MIXED), ("A.rtl", RTL_WITH_LATIN), ("A.latin_first", LATIN_FIRST),
                  ("A.number_in_hebrew_run", NUMBER_IN_HEBREW_RUN),
                  ("A.hebrew_number", HEBREW_WITH_NUMBER),
                  ("A.hebrew_latin_number", HEBREW_WITH_LATIN_AND_NUMBER), ("A.arabic", ARABIC),
                  ("A.hebrew_zero_width_space", HEBREW_WITH_ZERO_WIDTH_SPACE))


def movement_suite(rec, app, prefix, text):
    """Arrows, Shift/Ctrl arrows, Home/End, and arrows with a selection present."""
    n = len(text)
    # The paragraph reads in the direction of its first letter (left to right without one).
    first_strong = next((ch for ch in text if ch.isalpha()), "")
    # The key that moves away from offset 0 on screen: Right in a left-to-right paragraph.
    rtl = first_strong and is_right_to_left(first_strong)
    fwd, back = ("Left", "Right") if rtl else ("Right", "Left")

    def seq(mid, title, cursor, bound, steps):
        rec.sequence(app, f"{prefix}.{mid}", f'{title} in "{text}"', "entry", text, cursor,
                     bound, steps)

    for mods, name in (("", "plain"), ("shift+", "shift"), ("ctrl+", "ctrl"),
                       ("ctrl+shift+", "ctrl_shift")):
        for start in (0, n):
            for key in ("Right", "Left"):
                seq(f"{name}_{key.lower()}_from_{start}",
                    f"{mods}{key} repeatedly from offset {start}", start, start,
                    [("until", mods + key, n + 2)])
    # A selection made with Shift+arrows, then a plain arrow: where does the caret land?
    for start, key, count in ((0, fwd, 2), (0, fwd, 4), (3, fwd, 2), (1, fwd, 5), (n, back, 4),
                              (5, back, 2)):
        for plain in ("Left", "Right"):
            seq(f"select_from_{start}_{key.lower()}{count}_then_{plain.lower()}",
                f"From {start}: Shift+{key} x{count}, then {plain}", start, start,
                repeat(f"shift+{key}", count) + [("key", plain)])
    # The same with Ctrl (a word move with a selection present).
    for plain in ("ctrl+Left", "ctrl+Right"):
        seq(f"select_from_3_{fwd.lower()}2_then_{plain.replace('+', '_').lower()}",
            f"From 3: Shift+{fwd} x2, then {plain}", 3, 3,
            repeat(f"shift+{fwd}", 2) + [("key", plain)])
    # There and back with Shift, then a plain arrow: in NUMBER_IN_HEBREW_RUN this leaves a
    # selection whose two ends' carets stand at one x.
    for plain in ("Left", "Right"):
        seq(f"select_from_5_{fwd.lower()}1_{back.lower()}1_then_{plain.lower()}",
            f"From 5: Shift+{fwd}, Shift+{back}, then {plain}", 5, 5,
            [("key", f"shift+{fwd}"), ("key", f"shift+{back}"), ("key", plain)])
    # Home and End from inside the first run read right to left, else from the middle.
    inside = next((i + 2 for i, ch in enumerate(text) if is_right_to_left(ch)), n // 2)
    for key in ("Home", "End", "shift+Home", "shift+End"):
        seq(f"{key.replace('+', '_').lower()}_from_{inside}", f"{key} from offset {inside}",
            inside, inside, [("key", key)])
    for key in ("Home", "End"):
        seq(f"selection_then_{key.lower()}",
            f"Selection {inside - 1}..{inside + 1} (caret {inside + 1}) then {key}",
            inside + 1, inside - 1, [("key", key)])


def caret_geometry(rec, app, prefix, text):
    """Where Pango puts the strong and weak caret for each offset, and where GTK 3 drew them."""
    mid = f"{prefix}.geometry"
    if not rec.wanted(mid):
        return
    app.call(op="focus", widget="entry")
    app.set("entry", text, 0, 0)
    info = app.call(op="layout", widget="entry")
    for caret in info["carets"]:
        app.set("entry", text, caret["offset"], caret["offset"])
        caret.update(app.call(op="caret_pixels", widget="entry"))
    rec.note(app, mid, f'Caret and character geometry in "{text}"', info)


def click_at(app, widget, offset, dx, *click, hold=None):
    """Moves the pointer to the left edge of character `offset` (+dx px) and clicks there;
    with `hold` (seconds), presses the button (click[-1]) and releases it that much later."""
    pos = app.call(op="root_position", widget=widget, offset=offset, dx=dx)
    time.sleep(0.6)  # so that clicks of different steps never make a double click
    # "mousemove --sync" waits for the pointer to move, for ever where it stands there already
    # (two characters at one x: a mark over its letter).
    move = ["mousemove", str(pos["x"]), str(pos["y"])]
    if pointer_location() != (pos["x"], pos["y"]):
        move.insert(1, "--sync")
    if hold is None:
        app.xdotool(*move, "click", *click)
    else:
        app.xdotool(*move, "mousedown", click[-1], "sleep", str(hold), "mouseup", click[-1])


def pointer_location():
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True,
                         text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def focus_habits(rec, app, prefix):
    """What is selected when the entry gets the focus by Tab, Shift+Tab or a click."""
    text = "hello world"
    for mid, title, from_widget, key in (
        ("tab_in", "Tab from the button before into the entry (its caret was at 3)",
         "before", "Tab"),
        ("shift_tab_in", "Shift+Tab from the entry after into the entry (its caret was at 3)",
         "after", "shift+Tab"),
    ):
        if not rec.wanted(f"{prefix}.{mid}"):
            continue
        app.call(op="focus", widget=from_widget)
        rows = [row("start (entry not focused)", app.set("entry", text, 3, 3))]
        app.keys(key)
        rows.append(row(key, app.call(op="state", widget="entry")))
        rec.add(app, f"{prefix}.{mid}", title, "entry", rows)
    if app.major != 3:
        return
    for target in (5, 11):
        mid = f"{prefix}.click_in_{target}"
        if not rec.wanted(mid):
            continue
        app.call(op="focus", widget="before")
        rows = [row("start (entry not focused)", app.set("entry", text, 3, 3))]
        click_at(app, "entry", target, 1, "1")
        rows.append(row(f"click at the left edge of offset {target}",
                        app.call(op="state", widget="entry")))
        rec.add(app, mid, f"Click into the unfocused entry at offset {target}", "entry", rows)


def double_clicks(rec, app, prefix):
    for mid, title, sample, offset, dx in (
        ("past_end", "Double click 20 px past the end of the text", "hello world", 11, 20),
        ("last_char", "Double click inside the last character", "hello world", 10, 2),
        ("past_end_trailing_space", "Double click 20 px past the end of a text ending in a "
         "space", "hello world ", 12, 20),
        ("in_space", "Double click on the space between the words", "hello world", 5, 2),
        ("past_end_punctuation", 'Double click 20 px past the end of "hello world."',
         "hello world.", 12, 20),
    ):
        if not rec.wanted(f"{prefix}.{mid}"):
            continue
        app.call(op="focus", widget="entry")
        rows = [row("start", app.set("entry", sample, 0, 0))]
        click_at(app, "entry", offset, dx, "--repeat", "2", "--delay", "80", "1")
        rows.append(row(f"double click at x of offset {offset} + {dx} px",
                        app.call(op="state", widget="entry")))
        rec.add(app, f"{prefix}.{mid}", title, "entry", rows)


def read_primary():
    out = subprocess.run(["xclip", "-selection", "primary", "-o"], capture_output=True,
                         text=True, timeout=5)
    return out.stdout if out.returncode == 0 else None


class SelectionOwner:
    """xclip holding an X selection (it serves it in the foreground until stopped)."""

    def __init__(self, selection, data):
        self.proc = subprocess.Popen(["xclip", "-selection", selection, "-quiet", "-i"],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, text=True)
        self.proc.stdin.write(data)
        self.proc.stdin.close()
        time.sleep(0.3)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait()


def primary_habits(rec, app, prefix):
    """PRIMARY after keyboard selection, and where a middle click pastes it (GTK 3 entry)."""
    text = "hello world"
    for mid, title, start, keys in (
        ("shift_right", "Shift+Right x5 from 0, then read PRIMARY", 0, ["shift+Right"] * 5),
        ("shift_left", "Shift+Left x5 from the end, then read PRIMARY", 11, ["shift+Left"] * 5),
        ("ctrl_a", "Ctrl+A, then read PRIMARY", 3, ["ctrl+a"]),
    ):
        if not rec.wanted(f"{prefix}.primary_{mid}"):
            continue
        app.call(op="focus", widget="entry")
        rows = [row("start", app.set("entry", text, start, start))]
        app.keys(*keys)
        r = row(" ".join(keys), app.call(op="state", widget="entry"))
        r["primary"] = read_primary()
        rows.append(r)
        app.keys("Right")
        r = row("Right (selection dropped)", app.call(op="state", widget="entry"))
        r["primary"] = read_primary()
        rows.append(r)
        rec.add(app, f"{prefix}.primary_{mid}", title, "entry", rows)

    # What becomes of PRIMARY when the entry's selection goes in other ways than an arrow.
    for mid, title, step in (
        ("cut", "Ctrl+X", ("key", "ctrl+x")),
        ("typed_over", 'type "x" over it', ("type", "x")),
        ("backspace", "BackSpace", ("key", "BackSpace")),
        ("click_elsewhere", "a click at offset 2", ("click", 2)),
    ):
        if not rec.wanted(f"{prefix}.gone_{mid}"):
            continue
        app.call(op="focus", widget="entry")
        rows = [row("start", app.set("entry", text, 11, 11))]
        app.keys(*["shift+Left"] * 5)
        r = row("shift+Left x5", app.call(op="state", widget="entry"))
        r["primary"] = read_primary()
        rows.append(r)
        if step[0] == "key":
            app.keys(step[1])
        elif step[0] == "type":
            app.type(step[1])
        else:
            click_at(app, "entry", step[1], 1, "1")
        r = row(title, app.settle("entry"))
        r["primary"] = read_primary()
        rows.append(r)
        rec.add(app, f"{prefix}.gone_{mid}", f'"world" selected by Shift+Left x5 in "{text}", '
                f"then {title}: PRIMARY before and after", "entry", rows)

    # A quick click (press and release about 1 ms apart, as xdotool click does) and a click
    # held 150 ms, as a person's is: GTK 3 only places the text at the pointer when the
    # transfer from the PRIMARY owner completes while the button is still down.
    for mid, title, focus, cursor, bound, owner_text, hold in (
        ("foreign_primary", 'PRIMARY "XYZ" held by another client; caret at 2; quick middle '
         "click at offset 8", "entry", 2, 2, "XYZ", None),
        ("foreign_primary_held", 'PRIMARY "XYZ" held by another client; caret at 2; middle '
         "button held 150 ms at offset 8", "entry", 2, 2, "XYZ", 0.15),
        ("foreign_primary_with_selection", 'PRIMARY "XYZ" held by another client, then the '
         'entry selects 0..2 (so takes PRIMARY back); quick middle click at offset 8', "entry",
         2, 0, "XYZ", None),
        ("own_selection", 'Entry has "hello" selected (so owns PRIMARY); quick middle click at '
         "offset 8", "entry", 5, 0, None, None),
        ("own_selection_inside", 'Entry has "hello" selected (so owns PRIMARY); quick middle '
         "click at offset 3, inside the selection", "entry", 5, 0, None, None),
        ("own_selection_inside_held", 'Entry has "hello" selected (so owns PRIMARY); middle '
         "button held 150 ms at offset 3, inside the selection", "entry", 5, 0, None, 0.15),
        ("own_selection_inside_end_held", 'Entry has "world" selected (so owns PRIMARY); '
         "middle button held 150 ms at offset 8, inside the selection", "entry", 11, 6, None,
         0.15),
        ("unfocused", 'PRIMARY "XYZ" held by another client; entry unfocused, caret at 2; '
         "quick middle click at offset 8", "before", 2, 2, "XYZ", None),
        ("unfocused_held", 'PRIMARY "XYZ" held by another client; entry unfocused, caret at 2; '
         "middle button held 150 ms at offset 8", "before", 2, 2, "XYZ", 0.15),
    ):
        if not rec.wanted(f"{prefix}.middle_click_{mid}"):
            continue
        app.call(op="focus", widget=focus)
        owner = SelectionOwner("primary", owner_text) if owner_text is not None else None
        try:
            rows = [row(f"start (focus on {focus})", app.set("entry", text, cursor, bound))]
            rows[0]["primary"] = read_primary()
            where = 3 if mid.startswith("own_selection_inside") and bound == 0 else 8
            click_at(app, "entry", where, 1, "2", hold=hold)
            r = row(f"middle click at the left edge of offset {where}", app.settle("entry"))
            r["primary"] = read_primary()
            rows.append(r)
        finally:
            if owner:
                owner.stop()
        rec.add(app, f"{prefix}.middle_click_{mid}", title, "entry", rows)

    # Another client takes PRIMARY while the entry has "hello" selected: what the entry keeps,
    # and where a middle click within what was selected then pastes.
    mid = f"{prefix}.middle_click_inside_after_foreign"
    if rec.wanted(mid):
        app.call(op="focus", widget="entry")
        rows = [row("start", app.set("entry", text, 5, 0))]
        rows[0]["primary"] = read_primary()
        owner = SelectionOwner("primary", "XYZ")
        try:
            r = row('another client takes PRIMARY "XYZ"', app.settle("entry"))
            r["primary"] = read_primary()
            rows.append(r)
            click_at(app, "entry", 3, 1, "2", hold=0.15)
            r = row("middle button held 150 ms at the left edge of offset 3", app.settle("entry"))
            r["primary"] = read_primary()
            rows.append(r)
        finally:
            owner.stop()
        rec.add(app, mid, 'Entry has "hello" selected, then another client takes PRIMARY; middle '
                "click at offset 3", "entry", rows)


def primary_owner_suite(rec, app, prefix):
    """GTK 3: what an entry's or a text view's selection becomes when the PRIMARY selection it
    offers is taken (by another client, or by the other entry of the same window, also with
    the same text), what an empty selection elsewhere leaves of the offer, and a middle click
    at either edge of the entry's own selection.  Each row reads PRIMARY; a row per widget
    ("entry", "after") where two take part."""
    text = "hello world"

    def state_rows(step, widgets):
        rows = []
        for w in widgets:
            r = row(f"{step} ({w})" if len(widgets) > 1 else step, app.settle(w))
            r["primary"] = read_primary()
            rows.append(r)
        return rows

    # Another client takes PRIMARY from a selection made forwards, backwards and inside.
    for widget in ("entry", "view"):
        for cursor, bound in ((5, 0), (0, 5), (8, 3)):
            mid = f"{prefix}.taken_{widget}_{cursor}_{bound}"
            if not rec.wanted(mid):
                continue
            app.call(op="focus", widget=widget)
            rows = [row("start", app.set(widget, text, cursor, bound))]
            rows[0]["primary"] = read_primary()
            owner = SelectionOwner("primary", "XYZ")
            try:
                rows += state_rows('another client takes PRIMARY "XYZ"', [widget])
            finally:
                owner.stop()
            rec.add(app, mid, f'Selection caret {cursor}, bound {bound} in "{text}" ({widget}), '
                    "then another client takes PRIMARY", widget, rows)

    # The other entry of the window: a click into it (no selection), a selection there (of
    # other text, or of the same text), that selection going; and Tab into it.
    for mid, title, mine, theirs, steps in (
        ("other_entry", '"hello" selected in the entry; a click at the end of "Ana Lee" in '
         "the other entry, Shift+Left x3 there, then Right", ("hello world", 5, 0), "Ana Lee",
         ["click", "select", "Right"]),
        ("other_entry_same_text", '"Lee" selected in the entry\'s "Ana Lee"; a click at the end '
         'of "Bob Lee" in the other entry, Shift+Left x3 there, then Right', ("Ana Lee", 7, 4),
         "Bob Lee", ["click", "select", "Right"]),
        ("tab_to_other_entry", '"hello" selected in the entry; Tab into the other entry',
         ("hello world", 5, 0), "Ana Lee", ["Tab"]),
    ):
        mid = f"{prefix}.{mid}"
        if not rec.wanted(mid):
            continue
        app.call(op="focus", widget="entry")
        app.set("after", theirs, len(theirs), len(theirs))
        app.set("entry", *mine)
        rows = state_rows("start", ["entry", "after"])
        for step in steps:
            if step == "click":
                click_at(app, "after", len(theirs), 1, "1")
                name = "click at the end of the other entry"
            elif step == "select":
                app.keys(*["shift+Left"] * 3)
                name = "shift+Left x3"
            else:
                app.keys(step)
                name = step
            rows += state_rows(name, ["entry", "after"])
        rec.add(app, mid, title, "entry", rows)

    # A middle click at the very edges of the entry's own selection "world".
    for offset in (6, 11):
        mid = f"{prefix}.middle_click_own_selection_edge_{offset}"
        if not rec.wanted(mid):
            continue
        app.call(op="focus", widget="entry")
        rows = [row("start", app.set("entry", text, 11, 6))]
        rows[0]["primary"] = read_primary()
        click_at(app, "entry", offset, 1, "2", hold=0.15)
        rows += state_rows(f"middle button held 150 ms at the left edge of offset {offset} + 1 px",
                           ["entry"])
        rec.add(app, mid, f'Entry has "world" selected (bound 6, caret 11); middle click at '
                f"offset {offset}, the selection's edge", "entry", rows)


# --- B: the text view: Up/Down column memory and wrapped rows ---------------------------------

LINES = "0123456789abcdef\nxyz\nABCDEFGHIJKLMNOP\n0123456789abcdef"
PARAGRAPH = "The quick brown fox jumps over the lazy dog and keeps on running far away"


def text_view_suite(rec, app, prefix):
    def seq(mid, title, text, cursor, steps):
        rec.sequence(app, f"{prefix}.{mid}", title, "view", text, cursor, cursor, steps)

    app.call(op="mono", on=True)
    rec.note(app, f"{prefix}.width", "Text view allocation (monospace 15 px, 9 px per character)",
             app.call(op="view_info"))
    seq("mono_column_memory", "Lines of 16, 3, 16, 16 characters; caret at line 0 column 10: "
        "Down x3, Up x3", LINES, 10, repeat("Down", 3) + repeat("Up", 3))
    seq("mono_memory_after_horizontal_move", "Same lines, caret at line 0 column 10: Down "
        "(onto the short line), Left, Down", LINES, 10,
        [("key", "Down"), ("key", "Left"), ("key", "Down")])
    seq("mono_memory_after_end", "Same lines, caret at line 1 column 1: End, Down, Up", LINES,
        18, [("key", "End"), ("key", "Down"), ("key", "Up")])
    seq("mono_memory_after_typing", "Same lines, caret at line 0 column 10: Down, type \"q\", "
        "Down", LINES, 10, [("key", "Down"), ("type", "q"), ("key", "Down")])
    seq("wrapped_down_up", "One paragraph wrapped into 4 rows of up to 20 characters, caret at "
        "column 10: Down x4, Up x5", PARAGRAPH, 10, repeat("Down", 4) + repeat("Up", 5))
    seq("wrapped_end_home_row0", "Wrapped paragraph, caret at 5 (row 0): End, End, Home, Home",
        PARAGRAPH, 5, [("key", "End"), ("key", "End"), ("key", "Home"), ("key", "Home")])
    seq("wrapped_end_home_row1", "Wrapped paragraph, caret at 30 (row 1): End, Right, Left, "
        "Home, Left", PARAGRAPH, 30,
        [("key", "End"), ("key", "Right"), ("key", "Left"), ("key", "Home"), ("key", "Left")])
    seq("wrapped_end_down", "Wrapped paragraph, caret at 30 (row 1): End, Down, Down",
        PARAGRAPH, 30, [("key", "End"), ("key", "Down"), ("key", "Down")])
    seq("wrapped_shift_end", "Wrapped paragraph, caret at 30: Shift+End, Shift+Home",
        PARAGRAPH, 30, [("key", "shift+End"), ("key", "shift+Home")])
    seq("wrapped_ctrl_end", "Wrapped paragraph, caret at 30: Ctrl+End, Ctrl+Home",
        PARAGRAPH, 30, [("key", "ctrl+End"), ("key", "ctrl+Home")])
    app.call(op="mono", on=False)
    seq("proportional_memory", "Proportional font, lines of 16 'i', 9 'W', 16 'i'; caret at "
        "line 0 column 10: Down x2, Up x2", "iiiiiiiiiiiiiiii\nWWWWWWWWW\niiiiiiiiiiiiiiii", 10,
        repeat("Down", 2) + repeat("Up", 2))


# A middle click in the text view pastes PRIMARY where it points; the view's caret and
# selection are what the tests compare.
VIEW_MIDDLE_CLICK_TEXT = "one two three four"


def view_middle_click_suite(rec, app, prefix):
    """GTK 3's text view: a middle click with another client's PRIMARY before, at and after
    the caret, and with the view's own selection (which PRIMARY then holds) outside, inside
    and at the edges of it."""
    text = VIEW_MIDDLE_CLICK_TEXT
    foreign = ("primary", "zz")
    for mid, title, cursor, bound, steps in (
        ("theirs_caret_3_at_8", "caret at 3", 3, 3, [foreign, ("middle", 8)]),
        ("theirs_caret_8_at_8", "caret at 8", 8, 8, [foreign, ("middle", 8)]),
        ("theirs_caret_14_at_8", "caret at 14", 14, 14, [foreign, ("middle", 8)]),
        ("own_13_8_at_4", '"three" selected (bound 8, caret 13)', 13, 8, [("middle", 4)]),
        ("own_8_13_at_4", '"three" selected backwards (caret 8, bound 13)', 8, 13,
         [("middle", 4)]),
        ("own_3_0_at_14", '"one" selected (bound 0, caret 3)', 3, 0, [("middle", 14)]),
        ("own_13_8_at_10", '"three" selected (bound 8, caret 13), inside it', 13, 8,
         [("middle", 10)]),
        ("own_13_8_at_8", '"three" selected (bound 8, caret 13), at its start', 13, 8,
         [("middle", 8)]),
        ("own_13_8_at_13", '"three" selected (bound 8, caret 13), at its end', 13, 8,
         [("middle", 13)]),
    ):
        rec.sequence(app, f"{prefix}.{mid}", f'Middle click in the text view holding "{text}", '
                     f"{title}", "view", text, cursor, bound, steps)


# --- C: undo and redo (GTK 4 text history) ----------------------------------------------------


def undo_suite(rec, app, prefix, widget):
    def seq(mid, title, text, cursor, bound, steps):
        rec.sequence(app, f"{prefix}.{mid}", title, widget, text, cursor, bound, steps)

    z, shift_z, y = ("key", "ctrl+z"), ("key", "ctrl+shift+z"), ("key", "ctrl+y")
    if rec.wanted(f"{prefix}.program_set"):
        # Whether a text set by the program is itself an undo step.
        app.call(op="focus", widget=widget)
        rows = [row("start (empty, history kept)", app.set(widget, "", 0, 0, keep_history=True))]
        st = app.set(widget, "preset", 6, 6, keep_history=True)
        rows.append(row('program sets "preset"', st))
        for key in ("ctrl+z", "ctrl+z"):
            app.keys(key)
            rows.append(row(key, app.call(op="state", widget=widget)))
        rec.add(app, f"{prefix}.program_set", 'Program sets "preset" on an empty field, then '
                "Ctrl+Z x2", widget, rows)
    seq("typed_then_program_set", 'Type "abc", the program sets "preset", Ctrl+Z x3', "", 0, 0,
        [("type", "abc"), ("set", "preset", 6, 6), z, z, z])
    seq("bob", 'Type "Bob" into an empty field, Ctrl+Z x2, Ctrl+Shift+Z x2', "", 0, 0,
        [("type", "Bob"), z, z, shift_z, shift_z])
    seq("hello_world_redo", 'Type "hello world", Ctrl+Z x3, Ctrl+Shift+Z x3', "", 0, 0,
        [("type", "hello world")] + [z] * 3 + [shift_z] * 3)
    seq("hello_world_ctrl_y", 'Type "hello world", Ctrl+Z x3, Ctrl+Y x3', "", 0, 0,
        [("type", "hello world")] + [z] * 3 + [y] * 3)
    seq("three_words", 'Type "one two  three" (two spaces), Ctrl+Z x4', "", 0, 0,
        [("type", "one two  three")] + [z] * 4)
    seq("trailing_space", 'Type "one two " (ends in a space), Ctrl+Z x3', "", 0, 0,
        [("type", "one two ")] + [z] * 3)
    seq("punctuation", 'Type "hi, you.ok" then Ctrl+Z x4', "", 0, 0,
        [("type", "hi, you.ok")] + [z] * 4)
    seq("slow_typing", 'Type "hello world" with 400 ms between keys, Ctrl+Z x3', "", 0, 0,
        [("type", "hello world", 400)] + [z] * 3)
    seq("typing_into_text", 'Caret at 5 in "hello world": type " big", Ctrl+Z x2', "hello world",
        5, 5, [("type", " big"), z, z])
    seq("replace_selection", 'Type "x" over "b" selected in "abc" (bound 1, caret 2); Ctrl+Z, '
        "Ctrl+Shift+Z, Ctrl+Z", "abc", 2, 1, [("type", "x"), z, shift_z, z])
    seq("replace_backward_selection", 'Type "x" over "b" selected backwards (caret 1, bound 2); '
        "Ctrl+Z, Ctrl+Shift+Z", "abc", 1, 2, [("type", "x"), z, shift_z])
    # Whether a replacement is one step depends, in GTK 4.8, on the widget and on how many
    # characters were selected: a table over the selection's length and direction.
    for cursor, bound in ((2, 1), (1, 2), (3, 1), (1, 3), (4, 1), (6, 0)):
        seq(f"replace_{cursor}_{bound}", f'Type "x" over the selection caret {cursor}, bound '
            f'{bound} in "abcdef"; Ctrl+Z x2, Ctrl+Shift+Z x2', "abcdef", cursor, bound,
            [("type", "x"), z, z, shift_z, shift_z])
    seq("replace_after_shift_selection", 'Caret at 1 in "abcdef": Shift+Right x2, type "x", '
        "Ctrl+Z x2", "abcdef", 1, 1, repeat("shift+Right", 2) + [("type", "x"), z, z])
    seq("replace_then_more_typing", 'Type "xy" over "b" selected in "abc"; Ctrl+Z x2', "abc", 2,
        1, [("type", "xy"), z, z])
    seq("replace_word_then_space", 'Select "hello" in "hello world" (bound 0, caret 5), type '
        '"bye there"; Ctrl+Z x3', "hello world", 5, 0, [("type", "bye there"), z, z, z])
    seq("name_over_selection", 'Type "Bob Smith" over "Ana" selected whole (bound 0, caret 3); '
        "Ctrl+Z x4, Ctrl+Shift+Z x4", "Ana", 3, 0,
        [("type", "Bob Smith")] + [z] * 4 + [shift_z] * 4)
    big = "abcdefghij" * 100
    seq("delete_1000", "1000 characters: Ctrl+A, BackSpace, Ctrl+Z, Ctrl+Shift+Z, Ctrl+Z", big,
        0, 0, [("key", "ctrl+a"), ("key", "BackSpace"), z, shift_z, z])
    seq("ctrl_delete", 'Caret at 0 in "hello world": Ctrl+Delete, Ctrl+Z, Ctrl+Shift+Z',
        "hello world", 0, 0, [("key", "ctrl+Delete"), z, shift_z])
    seq("ctrl_backspace", 'Caret at end of "hello world": Ctrl+BackSpace, Ctrl+Z, Ctrl+Shift+Z',
        "hello world", 11, 11, [("key", "ctrl+BackSpace"), z, shift_z])
    seq("backspace_x3", 'Caret at end of "hello world": BackSpace x3, Ctrl+Z x2, Ctrl+Shift+Z',
        "hello world", 11, 11, repeat("BackSpace", 3) + [z, z, shift_z])
    seq("delete_x3", 'Caret at 0 of "hello world": Delete x3, Ctrl+Z x2', "hello world", 0, 0,
        repeat("Delete", 3) + [z, z])
    seq("backspace_across_space", 'Caret at end of "ab cd": BackSpace x4, Ctrl+Z x3', "ab cd",
        5, 5, repeat("BackSpace", 4) + [z, z, z])
    seq("backspace_then_delete", 'Caret at 5 of "hello world": BackSpace x2, Delete x2, '
        "Ctrl+Z x3", "hello world", 5, 5, repeat("BackSpace", 2) + repeat("Delete", 2) + [z] * 3)
    seq("typing_then_backspace", 'Type "abc", BackSpace, type "d", Ctrl+Z x3', "", 0, 0,
        [("type", "abc"), ("key", "BackSpace"), ("type", "d"), z, z, z])
    seq("delete_selection", 'Select "lo wo" in "hello world" (bound 3, caret 8): Delete, '
        "Ctrl+Z, Ctrl+Shift+Z", "hello world", 8, 3, [("key", "Delete"), z, shift_z])
    seq("undo_with_selection", 'Type "hello world", Home, Shift+Right x3, Ctrl+Z, Ctrl+Shift+Z',
        "", 0, 0, [("type", "hello world"), ("key", "Home")] + repeat("shift+Right", 3)
        + [z, shift_z])
    seq("undo_then_select_then_redo", 'Type "hello world", Ctrl+Z, Shift+Left x2, '
        "Ctrl+Shift+Z", "", 0, 0, [("type", "hello world"), z] + repeat("shift+Left", 2)
        + [shift_z])
    seq("move_between_typing", 'Type "ab", Left, type "c", Ctrl+Z x3', "", 0, 0,
        [("type", "ab"), ("key", "Left"), ("type", "c"), z, z, z])
    seq("move_away_and_back", 'Type "ab", Left, Right, type "c", Ctrl+Z x2', "", 0, 0,
        [("type", "ab"), ("key", "Left"), ("key", "Right"), ("type", "c"), z, z])
    seq("typing_after_undo", 'Type "ab cd", Ctrl+Z, type "x", Ctrl+Shift+Z, Ctrl+Z x2', "", 0,
        0, [("type", "ab cd"), z, ("type", "x"), shift_z, z, z])
    seq("cut", 'Select "world" in "hello world" (bound 6, caret 11): Ctrl+X, Ctrl+Z, '
        "Ctrl+Shift+Z", "hello world", 11, 6, [("key", "ctrl+x"), z, shift_z])
    if rec.wanted(f"{prefix}.paste"):
        owner = SelectionOwner("clipboard", "PASTE")
        try:
            seq("paste_over_selection", 'Clipboard "PASTE"; "world" selected in "hello world" '
                "(bound 6, caret 11): Ctrl+V, Ctrl+Z x2, Ctrl+Shift+Z x2", "hello world", 11, 6,
                [("paste", "ctrl+v"), z, z, shift_z, shift_z])
            seq("paste_over_one_char", 'Clipboard "PASTE"; "b" selected in "abc" (bound 1, '
                "caret 2): Ctrl+V, Ctrl+Z x2", "abc", 2, 1, [("paste", "ctrl+v"), z, z])
            seq("paste_then_type", 'Clipboard "PASTE"; caret at end of "ab": Ctrl+V, type "x", '
                "Ctrl+Z x2", "ab", 2, 2, [("paste", "ctrl+v"), ("type", "x"), z, z])
            seq("type_then_paste", 'Clipboard "PASTE"; type "ab", Ctrl+V, Ctrl+Z x2', "", 0, 0,
                [("type", "ab"), ("paste", "ctrl+v"), z, z])
        finally:
            owner.stop()
        owner = SelectionOwner("clipboard", "0123456789" * 400)
        try:
            seq("paste_4000", "Clipboard of 4000 characters into an empty field: Ctrl+V, "
                "Ctrl+Z, Ctrl+Shift+Z", "", 0, 0, [("paste", "ctrl+v"), z, shift_z])
        finally:
            owner.stop()
    if widget == "view":
        seq("return_between_words", 'Type "one two", Return, "three": Ctrl+Z x5, '
            "Ctrl+Shift+Z x5", "", 0, 0,
            [("type", "one two"), ("key", "Return"), ("type", "three")] + [z] * 5
            + [shift_z] * 5)
        seq("return_after_space", 'Type "one ", Return, "two": Ctrl+Z x4', "", 0, 0,
            [("type", "one "), ("key", "Return"), ("type", "two"), z, z, z, z])
        seq("shift_up_selection_undo", 'Type "one two" Return "three four"; Shift+Up; Ctrl+Z',
            "", 0, 0, [("type", "one two"), ("key", "Return"), ("type", "three four"),
                       ("key", "shift+Up"), z])


def no_undo_in_gtk3(rec, app, prefix):
    rec.sequence(app, f"{prefix}.entry", 'Type "abc", Ctrl+Z, Ctrl+Shift+Z', "entry", "", 0, 0,
                 [("type", "abc"), ("key", "ctrl+z"), ("key", "ctrl+shift+z")])
    rec.sequence(app, f"{prefix}.view", 'Type "abc", Ctrl+Z, Ctrl+Shift+Z', "view", "", 0, 0,
                 [("type", "abc"), ("key", "ctrl+z"), ("key", "ctrl+shift+z")])


# --- Markdown ---------------------------------------------------------------------------------


def rows_table(rec):
    rows = rec["rows"]
    constant = len({r["text"] for r in rows}) == 1
    cols = [] if constant else ["text"]
    cols += ["cursor", "bound", "cursor_byte", "bound_byte"]
    names = {"cursor": "caret cp", "bound": "bound cp", "cursor_byte": "caret B",
             "bound_byte": "bound B", "display_row": "row", "line_offset": "column",
             "caret_xy": "caret x,y px"}
    for c in ("line", "line_offset", "display_row", "caret_xy", "primary"):
        if any(c in r for r in rows):
            cols.append(c)
    if any(r.get("focus") not in (None, rec["widget"]) for r in rows):
        cols.append("focus")
    out = []
    if constant:
        shown = rows[0]["text"].replace("\n", "⏎")
        out.append(f"Text: `{shown}`" + (f" ({rows[0]['text_len']} characters)"
                                                    if rows[0]["text_len"] > 60 else ""))
        out.append("")
    out.append("| step | " + " | ".join(names.get(c, c) for c in cols) + " |")
    out.append("|---|" + "---|" * len(cols))
    for r in rows:
        cells = [r["step"]]
        for c in cols:
            v = r.get(c, "")
            if c == "text":
                v = "`" + v.replace("\n", "⏎") + "`"
            elif c == "primary":
                v = "" if v == "" else json.dumps(v, ensure_ascii=False)
            elif c == "caret_xy":
                v = f"{v[0]},{v[1]}"
            cells.append(v)
        out.append("| " + " | ".join(str(c).replace("|", "\\|") for c in cells) + " |")
    return out


def geometry_tables(d):
    keys = [k for k in d if k not in ("carets", "chars")]
    out = [", ".join(f"{k}: `{d[k]}`" for k in keys), ""]
    out.append("| char cp | B | char | bidi level | x px | advance px |")
    out.append("|---|---|---|---|---|---|")
    for c in d["chars"]:
        out.append(f"| {c['offset']} | {c['byte']} | {c['char']} | {c['level']} | {c['x']:g} | "
                   f"{c['width']:g} |")
    out.append("")
    out.append("| caret cp | B | Pango strong x | Pango weak x | drawn primary caret: columns "
               "(pixels) | drawn secondary caret |")
    out.append("|---|---|---|---|---|---|")
    for c in d["carets"]:
        fmt = lambda cols: " ".join(f"{x}({n})" for x, n in cols)
        out.append(f"| {c['offset']} | {c['byte']} | {c['strong_x']:g} | {c['weak_x']:g} | "
                   f"{fmt(c.get('primary_columns', []))} | "
                   f"{fmt(c.get('secondary_columns', []))} |")
    return out


def markdown(doc):
    out = [f"GTK {doc['gtk3_version']} and GTK {doc.get('gtk4_version', '4 (not run)')} on X11 "
           "(Xvfb). "
           "cp = offset in code points, B = offset in UTF-8 bytes.", ""]
    gtk3_rows = {r["id"]: r for r in doc["results"] if r["toolkit"] == "gtk3" and "rows" in r}
    for rec in doc["results"]:
        heading = f"#### {rec['id']} — {rec['toolkit'].upper()} {rec.get('widget', '')}: " \
                  f"{rec['title']}"
        if "rows" in rec and rec["id"].startswith("G4."):
            twin = gtk3_rows.get(rec["id"][3:])
            strip = lambda rs: [(r["step"], r["text"], r["cursor"], r["bound"],
                                 r.get("line_offset"), r.get("display_row")) for r in rs]
            if twin and strip(twin["rows"]) == strip(rec["rows"]):
                out.append(f"- {rec['id']}: same as GTK 3 at every step")
                continue
        out.append(heading)
        out.append("")
        if "rows" in rec:
            out += rows_table(rec)
        elif "carets" in rec.get("data", {}):
            out += geometry_tables(rec["data"])
        else:
            out.append("`" + json.dumps(rec["data"], ensure_ascii=False) + "`")
        out.append("")
    return "\n".join(out) + "\n"


# --- W: words, for Ctrl+arrows, a double click and a screen reader --------------------------

# Texts where word rules part ways: ideographs without spaces, Japanese scripts meeting,
# apostrophes, decimal points, hyphens and addresses, letters beside digits, a combining mark,
# kana after kana, ideographs and digits, a zero width joiner.
WORD_TEXTS = (
    ("chinese", "你好世界 再见"),
    ("japanese", "こんにちは世界、テスト"),
    ("punctuation", "don't stop: 3.14, e-mail a.b@c.d"),
    ("mixed", "abc123 x_y cafe\u0301 山田さん!"),
    ("kana", "カタカナひらがな 漢字かな 3ひき a\u200db テストabc"),
    ("thai", "สวัสดีครับ วันนี้อากาศดีมาก"),
    ("thai_mixed", "ผมใช้Linuxมา 2 ปีแล้ว"),
    ("lao", "ສະບາຍດີ ພາສາລາວ"),
    ("khmer", "ភាសាខ្មែរ សួស្តី"),
    ("myanmar", "မြန်မာဘာသာ စကား"),
)


def accessible_words(entry):
    """In the GTK 3 app: the word spans the entry's accessible text gives a screen reader at,
    before and after every offset, from word starts and from word ends (what Orca asks for,
    in process rather than over the bus; GTK 4 has no ATK side to ask)."""
    return accessible_spans(entry, "word")


def accessible_spans(widget, unit):
    """The spans of `unit` ("word" or "line") the widget's accessible text gives at, before
    and after every offset, from the unit's starts and from its ends, by call
    ("at_word_start" and the like)."""
    import warnings

    import gi

    gi.require_version("Atk", "1.0")
    from gi.repository import Atk

    # Deprecated in ATK, yet what AT-SPI's GetTextAtOffset and the like still call.
    warnings.simplefilter("ignore", DeprecationWarning)
    text = widget.get_accessible()
    n = text.get_character_count()
    calls = (("at", text.get_text_at_offset), ("before", text.get_text_before_offset),
             ("after", text.get_text_after_offset))
    out = {}
    for edge in ("start", "end"):
        boundary = getattr(Atk.TextBoundary, f"{unit}_{edge}".upper())
        for name, call in calls:
            spans = []
            for offset in range(n + 1):
                _, start, end = call(offset, boundary)
                spans.append([start, end])
            out[f"{name}_{unit}_{edge}"] = spans
    return out


def word_suite(rec, app, prefix, texts):
    """Ctrl+Right and Ctrl+Left from either end of each text ((name, text) pairs), and
    Ctrl+Delete and Ctrl+BackSpace word by word from the end they take from; in GTK 3 also a
    click and then a double click just inside every character, the accessible text's word
    spans at every offset, and where the text layout lets a line break."""
    for name, text in texts:
        n = len(text)
        for start, key in ((0, "ctrl+Right"), (n, "ctrl+Left"), (0, "ctrl+Delete"),
                           (n, "ctrl+BackSpace")):
            rec.sequence(app, f"{prefix}.{name}.{key.replace('+', '_').lower()}_from_{start}",
                         f'{key} repeatedly from offset {start} in "{text}"', "entry", text,
                         start, start, [("until", key, n + 2)])
        if app.major != 3:
            continue
        mid = f"{prefix}.{name}.double_click"
        if rec.wanted(mid):
            app.call(op="focus", widget="entry")
            rows = []
            for offset in range(n):
                app.set("entry", text, 0, 0)
                # A click alone first shows which boundary the double click's first click
                # puts the caret at (past the middle of a narrow character, the next one).
                click_at(app, "entry", offset, 2, "1")
                rows.append(row(f"click 2 px inside offset {offset} ({text[offset]})",
                                app.call(op="state", widget="entry")))
                click_at(app, "entry", offset, 2, "--repeat", "2", "--delay", "80", "1")
                rows.append(row("double click there", app.call(op="state", widget="entry")))
            rec.add(app, mid, f'Double click inside each character of "{text}"', "entry", rows)
        mid = f"{prefix}.{name}.accessible"
        if rec.wanted(mid):
            app.call(op="focus", widget="entry")
            app.set("entry", text, 0, 0)
            rec.note(app, mid, f'Accessible word spans [start, end) at every offset of "{text}"',
                     app.call(op="accessible_words", widget="entry"))
        mid = f"{prefix}.{name}.line_breaks"
        if rec.wanted(mid):
            rec.note(app, mid, f'Offsets where a line of "{text}" may break in the text view',
                     app.call(op="line_breaks", text=text))


# --- K: caret stops inside clusters, Backspace and Delete in every script -----------------------

# Texts whose characters stand in clusters of several code points: marks over Latin letters,
# Thai vowels and tone marks, Indic conjuncts and vowel signs, Khmer and Myanmar stacks, Arabic
# and Hebrew points.
CLUSTER_TEXTS = (
    ("latin_marks", "Zoe\u0308 n\u0303x e\u0301\u0302"),
    ("thai", "ภาษาไทยง่ายนิดเดียว"),
    ("devanagari", "क्षत्रिय नमस्ते"),
    ("bengali", "বাংলা ক্ষি"),
    ("tamil", "தமிழ் கொ"),
    ("khmer", "ខ្មែរ សួស្តី"),
    ("myanmar", "မြန်မာဘာသာ"),
    ("arabic", "مَرْحَبًا بِكُمْ"),
    ("hebrew", "שָׁלוֹם עוֹלָם"),
    # A joiner after the virama binds the letter after it into one ligature, and the virama
    # before a non-joiner ends a stop.
    ("sinhala", "ශ්\u200dරී ලංකා ක්\u200cෂ"),
    # The joiner before the virama.
    ("sinhala_joiner_first", "ක\u200d්ය"),
    # A joiner before a virama binds the letter after the virama too.
    ("joiner_before_virama", "क\u200d्ष क\u200c्ष"),
    # Arabic-Indic digits between Latin and Arabic, one level deeper than the Arabic: where the
    # caret stands beside them.
    ("arabic_digits", "abc ١٢٣ كتاب"),
)


def accessible_select(widget, start, end, state):
    """In the GTK 3 app: the caret (start == end) or the selection set through the accessible
    text of an entry or a text view, as a screen reader sets them, and its state after it."""
    import warnings

    import gi

    gi.require_version("Atk", "1.0")
    warnings.simplefilter("ignore", DeprecationWarning)
    text = widget.get_accessible()
    if start == end:
        text.set_caret_offset(start)
    else:
        text.set_selection(0, start, end)
    return state()


def cluster_suite(rec, app, prefix, texts):
    """Right and Left across each text, Backspace from its end and Delete from its start until
    nothing is left, and from every offset a caret may be set to (by a program or a reader)
    Shift+Right, Shift+Left, BackSpace and Delete, and from an offset inside a cluster (no
    stop) Right and Left too; in GTK 3 a reader's caret put at each offset, where GTK draws it
    (in the menus' field font), and BackSpace after a reader put it inside a cluster; and clicks
    a quarter, half and three quarters into each character, and (in the field font) on the very
    middle of each cluster and of each code point's share of it."""
    for name, text in texts:
        n = len(text)
        seq = lambda mid, title, cursor, steps: rec.sequence(
            app, f"{prefix}.{name}.{mid}", f'{title} in "{text}"', "entry", text, cursor, cursor,
            steps)
        for start, key in ((0, "Right"), (n, "Left"), (n, "BackSpace"), (0, "Delete")):
            seq(f"{key.lower()}_from_{start}", f"{key} repeatedly from offset {start}", start,
                [("until", key, n + 2)])
        stops = cursor_positions(text)
        for offset in range(1, n):
            inside = () if offset in stops else ("Right", "Left")
            for key in ("shift+Right", "shift+Left", "BackSpace", "Delete") + inside:
                seq(f"{key.replace('+', '_').lower()}_at_{offset}", f"{key} from offset {offset}",
                    offset, [("key", key)])
        if app.major != 3:
            continue
        for offset in range(1, n):
            if offset not in stops:
                seq(f"reader_backspace_at_{offset}",
                    f"BackSpace after a reader puts the caret at offset {offset}", 0,
                    [("reader", offset), ("key", "BackSpace")])
        mid = f"{prefix}.{name}.stops"
        if rec.wanted(mid):
            rec.note(app, mid, f'Where Pango lets a caret stand in "{text}"', stops)
        mid = f"{prefix}.{name}.reader_caret"
        if rec.wanted(mid):
            app.call(op="focus", widget="entry")
            rows = [row("start", app.set("entry", text, 0, 0))]
            for offset in range(n + 1):
                rows.append(row(f"reader-caret@{offset}", app.call(
                    op="accessible_select", widget="entry", start=offset, end=offset)))
            rec.add(app, mid, f'A reader puts the caret at each offset of "{text}"', "entry", rows)
        mid = f"{prefix}.{name}.selections"
        if rec.wanted(mid):
            # Each code point alone, and from each offset to the next stop on either side.
            spans = {(k, k + 1) for k in range(n)}
            for k in range(n + 1):
                before = [stop for stop in stops if stop < k]
                after = [stop for stop in stops if stop > k]
                if before:
                    spans.add((before[-1], k))
                if after:
                    spans.add((k, after[0]))
            spans = sorted(spans)
            app.call(op="focus", widget="entry")
            app.set("entry", text, 0, 0)
            columns = app.call(op="selection_columns", widget="entry",
                               spans=[list(span) for span in spans])
            rec.note(app, mid, f'The columns GTK drew each selection of "{text}" in, in the '
                     "menus' field font", [[a, b, runs] for (a, b), runs in zip(spans, columns)])
        mid = f"{prefix}.{name}.carets"
        if rec.wanted(mid):
            app.call(op="focus", widget="entry")
            app.set("entry", text, 0, 0)
            carets = app.call(op="reader_carets", widget="entry")
            for caret in carets:
                # What GTK drew is where Pango's layout put it: the strong caret, and the weak
                # one where it stands apart.
                drawn = [(caret["primary"], caret["strong"])]
                if caret["weak"] != caret["strong"]:
                    drawn.append((caret["secondary"], caret["weak"]))
                if caret["cursor"] != caret["offset"] or any(
                        column is None or abs(column - x) > 1.5 for column, x in drawn):
                    raise RuntimeError(f"GTK 3 drew the caret at {caret} elsewhere in {text!r}")
            rec.note(app, mid, f"Where a reader's caret at each offset of \"{text}\" stands, in "
                     "the menus' field font: Pango's strong and weak caret, as GTK drew them",
                     [[c["offset"], c["strong"], c["weak"]] for c in carets])
        mid = f"{prefix}.{name}.midpoint_clicks"
        if rec.wanted(mid):
            app.call(op="focus", widget="entry")
            rows = [row("start", app.set("entry", text, 0, 0))]
            app.call(op="field_font", widget="entry", on=True)
            try:
                for point in app.call(op="field_midpoints", widget="entry"):
                    click_on(app, point["x"], point["y"])
                    rows.append(row(f"click@{point['offset']}+{point['fraction']:.3f}",
                                    app.call(op="state", widget="entry")))
            finally:
                app.call(op="field_font", widget="entry", on=False)
            rec.add(app, mid, f'A click on the very middle of each cluster and of each code '
                    f"point's share of it, where that is a whole pixel, in \"{text}\" set in the "
                    "menus' field font", "entry", rows)
        mid = f"{prefix}.{name}.clicks"
        if rec.wanted(mid):
            app.call(op="focus", widget="entry")
            rows = [row("start", app.set("entry", text, 0, 0))]
            for offset in range(n):
                for quarter in (1, 2, 3):
                    fraction = click_in_cluster(app, "entry", offset, quarter)
                    rows.append(row(f"click@{offset}+{fraction:.3f}",
                                    app.call(op="state", widget="entry")))
            rec.add(app, mid, f'A click a quarter, half and three quarters into each code point '
                    f'of "{text}"', "entry", rows)


def cursor_positions(text):
    """The offsets (code points) where Pango lets a caret stand in `text`: its log attributes'
    cursor positions, read through ctypes (introspection reads their bit fields wrongly)."""
    import ctypes

    pango = ctypes.CDLL("libpango-1.0.so.0")
    pango.pango_language_from_string.restype = ctypes.c_void_p
    pango.pango_language_from_string.argtypes = [ctypes.c_char_p]
    pango.pango_get_log_attrs.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    raw = text.encode()
    attrs = (ctypes.c_uint32 * (len(text) + 1))()
    pango.pango_get_log_attrs(raw, len(raw), -1, pango.pango_language_from_string(b"c"), attrs,
                              len(text) + 1)
    # PangoLogAttr's fifth bit: is_cursor_position.
    return [i for i in range(len(text) + 1) if attrs[i] & (1 << 4)]


def click_in_cluster(app, widget, offset, quarter):
    """Clicks about `quarter` quarters of the way into code point `offset`, in reading order:
    the glyph cluster that holds it shared by its code points in equal parts, as Pango finds
    the character under the pointer. Returns the fraction of that share the pixel clicked
    stands at."""
    pos = app.call(op="cluster_position", widget=widget, offset=offset, quarter=quarter)
    click_on(app, pos["x"], pos["y"])
    return pos["fraction"]


def click_on(app, x, y):
    """Clicks at the root-window point (x, y)."""
    time.sleep(0.6)  # so that clicks of different steps never make a double click
    move = ["mousemove", str(x), str(y)]
    if pointer_location() != (x, y):
        move.insert(1, "--sync")
    app.xdotool(*move, "click", "1")


# --- L: a label's lines --------------------------------------------------------------------

# Texts a label wraps over several rows: after words, at a line break, and in Thai.
LABEL_TEXTS = (
    ("note", "Tell us what happened  when the round ended: the screen went dark, twice."),
    ("line_break", "one, two\nthree four five six seven eight"),
    ("thai", "ราคา๑๐๐บาท มหานคร "
             "ภาษาไทยง่ายนิดเดียว"),
)


def label_suite(rec, app, prefix, texts):
    """GTK 3's label, wrapped: where the rows Pango drew start, and the line spans its
    accessible text gives at, before and after every offset, from line starts and ends."""
    for name, text in texts:
        mid = f"{prefix}.{name}.rows"
        if not (rec.wanted(mid) or rec.wanted(f"{prefix}.{name}.accessible")):
            continue
        measured = app.call(op="label_lines", text=text)
        rec.note(app, mid, f'Where the rows of a label holding "{text}" start',
                 measured["row_starts"][1:])
        rec.note(app, f"{prefix}.{name}.accessible", f'Accessible line spans [start, end) at '
                 f'every offset of a label holding "{text}"', measured["spans"])


# --- R: what a screen reader asks of a control and a label ------------------------------------

# The menus' labels and notes as GTK 3's label sets them: the menus' system font (DejaVu Sans at
# medium weight, which DejaVu has not: fontconfig gives its book face) at the menus' sizes and
# letter spacing, in pixels (a label beside a control 13 with 1.1 between its characters, a note
# 12 with 0.6). The spacing is the layout's own attribute, in Pango's units: GTK 3's CSS
# letter-spacing takes whole pixels only.
READER_LABEL_TRACKING = {"label": 1.1, "note": 0.6}
READER_CSS = "".join(
    f'label.reader-{style} {{ font-family: "DejaVu Sans"; font-weight: 500; '
    f"font-size: {size}px; }}\n" for style, size in (("label", 13), ("note", 12)))

# The entry's text while each control is asked to take the focus; the controls asked, as the
# reader window names them: a button ("before" has the focus first), a toggle, a radio button
# of a group whose other button is chosen, the entry, a label, a button that is not sensitive
# and the window itself.
READER_FOCUS_TEXT = "Reader"
READER_FOCUS_WIDGETS = ("before", "button", "toggle", "radio", "entry", "label", "insensitive",
                        "window")

# Texts a label or a note holds, each with the style it is set in: a ligature that letter
# spacing parts, a letter with a mark, a Devanagari conjunct and a vowel sign, Hebrew with points
# read right to left inside a line read left to right, Arabic joined, Thai marks over letters.
# (Where a character is drawn as a glyph cluster shared with the next or as more than one, as
# in a conjunct with a stop inside it or a vowel sign set as a cluster of its own after its
# letter, Pango's box gives it another part of the glyphs than the menus', which give each
# character the glyphs drawn for it: left out.)
READER_EXTENTS_TEXTS = (
    ("latin", "label", "Your name"),
    ("ligature_marks", "label", "Rifle office e\u0301x"),
    ("devanagari", "label", "\u0928\u092E\u0938\u094D\u0924\u0947"),
    ("hebrew_points", "note", "Zo\u00EB \u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD x"),
    ("arabic", "note", "abc \u0633\u0644\u0627\u0645"),
    ("thai", "note", "\u0E1C\u0E21\u0E0A\u0E2D\u0E1A\u0E01\u0E34\u0E19\u0E02\u0E49\u0E32\u0E27"),
)

# A text boundary of a type ATK does not have: the first past its last (LINE_END, 6), one far
# past, and every bit set, as the bus carries a boundary type (an unsigned 32-bit number).
READER_BOUNDARY_TEXT = "Zoe\u0308 reads"
READER_UNKNOWN_BOUNDARIES = (7, 99, 0xFFFFFFFF)


def reader_suite(rec, app, prefix):
    """GTK 3's controls and label as a screen reader asks them: each control asked to take the
    focus (its answer, where the focus goes, and the entry's caret and selection after it, from
    the button and from the entry itself), each character's box in a label and a note, and the
    spans an entry and a label give for a boundary type ATK does not have."""
    text = READER_FOCUS_TEXT
    for widget in READER_FOCUS_WIDGETS:
        mid = f"{prefix}.focus.{widget}.grab_focus"
        if not rec.wanted(mid):
            continue
        got = app.call(op="reader_grab", widget=widget, start="before", text=text, caret=2)
        rec.note(app, mid, f"A reader asks the {widget} to take the focus from the button",
                 {"widget": widget, "answer": got["answer"], "focus": got["focus"]})
    for start in ("before", "entry"):
        mid = f"{prefix}.focus.entry_from_{start}"
        if not rec.wanted(mid):
            continue
        got = app.call(op="reader_grab", widget="entry", start=start, text=text, caret=2)
        rec.add(app, mid, f'A reader asks the entry holding "{text}" to take the focus from '
                f'the {"button" if start == "before" else "entry itself"}', "entry",
                [row("start", got["before"]), row("reader-focus", got)])
    for name, style, sample in READER_EXTENTS_TEXTS:
        mid = f"{prefix}.{name}.extents"
        if rec.wanted(mid):
            rec.note(app, mid, f'Where each character of a {style} holding "{sample}" stands',
                     {"style": style,
                      "boxes": app.call(op="reader_extents", style=style, text=sample)})
    for widget, shown in (("entry", "entry"), ("text", "label")):
        mid = f"{prefix}.unknown.{shown}.accessible"
        if rec.wanted(mid):
            spans = app.call(op="reader_boundaries", text=READER_BOUNDARY_TEXT,
                             boundaries=list(READER_UNKNOWN_BOUNDARIES))[widget]
            rec.note(app, mid, f"Accessible spans [start, end) at every offset of an {shown} "
                     f'holding "{READER_BOUNDARY_TEXT}" for a boundary type ATK does not have',
                     spans)
    app.call(op="reader_close")
    app.focus_window()


# --- Q: a reader's edits, carets and selections at offsets in and out of the text -----------

# What an entry and a text view make of a reader's offsets, asked through their accessible
# (editable) text as at-spi's adaptor asks it for a reader on the bus: text deleted and put in,
# the caret and the selection put, and text read, at offsets before the text's start, past its
# end and in either order. The entry takes at most as many characters as the menus' name field
# (24); "full" holds that many and "room" one fewer. Each call starts from the text with the
# caret where START says. The bounds of a 32-bit offset, as the bus carries one.
INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1
READER_EDIT_LIMIT = 24
READER_EDIT_PAIRS = ((-1, -1), (INT_MIN, INT_MAX), (-5, 3), (8, 2), (2, 1), (0, -1), (3, 100),
                     (2, -5), (INT_MAX, INT_MIN), (-1, 4), (-1, 0), (12, 20), (10, 12), (1, 4))
READER_EDIT_TEXTS = (
    ("edits", "Reader Two", ("entry", "view"), (
        [("3", "delete", a, b) for a, b in READER_EDIT_PAIRS]
        + [("3", "insert", at, "xy") for at in (-1, INT_MIN, INT_MAX, -5, 10, 11, 100, 0, 3)]
        + [("3", "caret", at) for at in (-1, INT_MIN, INT_MAX, 11, 0, 4)]
        # A selection is put only over one that stands, and added only where none does.
        + [("5,2", "select", a, b) for a, b in ((-1, -1), (-5, 3), (3, -5), (8, 2), (2, 100),
                                                 (INT_MIN, INT_MAX), (1, 4))]
        + [("3", "select", 1, 4), ("5,2", "add-selection", 1, 4)]
        + [("3", "add-selection", a, b) for a, b in ((-1, 4), (100, 2), (1, 4))]
        + [("3", "text", a, b) for a, b in ((0, 100), (5, 100), (11, 20), (100, 200), (3, -1),
                                            (-1, -1), (-5, 3), (8, 2), (2, 2))])),
    ("edits_full", "Reader Two, Reader Three", ("entry",),
     [("3", "insert", at, "xy") for at in (-1, 0, 5, 24, 30)]),
    ("edits_room", "Reader Two, Reader Six!", ("entry",),
     [("3", "insert", at, "xyz") for at in (3, -1, INT_MIN)]),
)


def reader_edit_name(call):
    """A call as the table writes it: delete(-1,-1), insert(3,"xy"), caret(-1)."""
    kind, args = call[1], call[2:]
    written = [str(a) if isinstance(a, int) else f'"{escape_table_text(a)}"' for a in args]
    return f"{kind}({','.join(written)})"


def reader_edits(widget_kind, text, calls):
    """In the GTK 3 app: each call made through the accessible text of an entry (at most
    READER_EDIT_LIMIT characters) or a text view holding `text`, in a window of their own, the
    caret first put where the call's START says; what each answered and the text, caret and
    selection bound after it."""
    import ctypes
    import warnings

    import gi

    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk

    warnings.simplefilter("ignore", DeprecationWarning)
    atk = ctypes.CDLL("libatk-1.0.so.0")
    capsule = ctypes.pythonapi.PyCapsule_GetPointer
    capsule.restype = ctypes.c_void_p
    capsule.argtypes = [ctypes.py_object, ctypes.c_char_p]
    pointer, number = ctypes.c_void_p, ctypes.c_int
    atk.atk_editable_text_delete_text.argtypes = [pointer, number, number]
    atk.atk_editable_text_insert_text.argtypes = [pointer, ctypes.c_char_p, number,
                                                  ctypes.POINTER(number)]
    atk.atk_text_set_caret_offset.argtypes = [pointer, number]
    atk.atk_text_set_selection.argtypes = [pointer, number, number, number]
    atk.atk_text_add_selection.argtypes = [pointer, number, number]
    atk.atk_text_get_text.argtypes = [pointer, number, number]
    atk.atk_text_get_text.restype = pointer

    window = Gtk.Window(title="gtk3 reader edits")
    if widget_kind == "entry":
        widget = Gtk.Entry()
        widget.set_max_length(READER_EDIT_LIMIT)
    else:
        widget = Gtk.TextView()
    window.add(widget)
    window.show_all()
    buffer = widget.get_buffer() if widget_kind == "view" else None

    def put(caret, bound):
        if buffer is None:
            widget.set_text(text)
            widget.select_region(bound, caret)
        else:
            buffer.set_text(text)
            buffer.select_range(buffer.get_iter_at_offset(caret),
                                buffer.get_iter_at_offset(bound))

    def state():
        if buffer is None:
            return {"text": widget.get_text(), "cursor": widget.get_property("cursor-position"),
                    "bound": widget.get_property("selection-bound")}
        return {"text": buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True),
                "cursor": buffer.get_iter_at_mark(buffer.get_insert()).get_offset(),
                "bound": buffer.get_iter_at_mark(buffer.get_selection_bound()).get_offset()}

    out = []
    try:
        for call in calls:
            start, kind, args = call[0], call[1], call[2:]
            caret, _, bound = start.partition(",")
            put(int(caret), int(bound or caret))
            before = state()
            accessible = capsule(widget.get_accessible().__gpointer__, None)
            answer = None
            if kind == "delete":
                atk.atk_editable_text_delete_text(accessible, *args)
            elif kind == "insert":
                at = number(args[0])
                inserted = args[1].encode()
                atk.atk_editable_text_insert_text(accessible, inserted, len(inserted),
                                                  ctypes.byref(at))
                answer = at.value
            elif kind == "caret":
                answer = atk.atk_text_set_caret_offset(accessible, *args)
            elif kind == "select":
                answer = atk.atk_text_set_selection(accessible, 0, *args)
            elif kind == "add-selection":
                answer = atk.atk_text_add_selection(accessible, *args)
            elif kind == "text":
                got = atk.atk_text_get_text(accessible, *args)
                answer = ctypes.string_at(got).decode() if got else None
            else:
                raise ValueError(f"no reader call {kind}")
            out.append({"call": reader_edit_name(call), "start": before, "answer": answer,
                        "after": state()})
    finally:
        window.destroy()
    return out


def reader_edits_suite(rec, app, prefix):
    """GTK 3's entry and text view given a reader's offsets in and out of their text."""
    for name, text, widgets, calls in READER_EDIT_TEXTS:
        for widget in widgets:
            mid = f"{prefix}.{name}.{widget}"
            if not rec.wanted(mid):
                continue
            for got in app.call(op="offset_edits", widget=widget, text=text, calls=calls):
                call = got["call"]
                slug = call.replace("(", "@").replace(")", "").replace(",", ":").replace('"', "")
                start = table_caret(got["start"]).replace(",", ":")
                rec.note(app, f"{mid}.{slug}_from_{start}", f'A reader\'s {call} in an {widget} '
                         f'holding "{text}", the caret at {start}', {"edit": widget, **got})


def reader_edit_row(rec):
    """The table's row of a reader's edit measured by reader_edits_suite, or None."""
    data = rec.get("data")
    if not isinstance(data, dict) or "edit" not in data:
        return None
    answer = data["answer"]
    if answer is None:
        written = "-"
    elif isinstance(answer, str):
        written = f'"{escape_table_text(answer)}"'
    else:
        written = str(int(answer))
    start, after = data["start"], data["after"]
    return ("edits", rec["id"], table_caret(start), data["call"], written,
            table_after([after], start["text"]))


# --- V: the text view's lines and its double click ------------------------------------------

# The menus' multi-line field sets its text in a monospaced face, 8.4 points a character, in
# rows of whole characters: the fields' tests' one, 200 points of text, holds 23 a row. GTK 3's
# text view is measured in a view of its own in DejaVu Sans Mono at 14 px, as wide as 23 of its
# characters (and less than 24), wrapping words and else characters, so that each of its
# display lines holds the characters of one of the field's rows.
LINES_VIEW_CSS = """
textview.lines, textview.lines text { font-family: "DejaVu Sans Mono"; font-size: 14px; }
"""
LINES_VIEW_COLUMNS = 23
# Where a click lands in a character: a quarter of its width in.
VIEW_CLICK_FRACTION = 0.25

# Lines wrapped after a word and its spaces (one, or two), a line break, an empty line and a
# final line break; spaces and punctuation at a line's start and end; Thai words, which meet
# without a space. (Not a word wider than a line: GTK's view breaks it with a hyphen, which
# takes a column, where the field breaks it between its characters.)
VIEW_TEXTS = (
    ("two_lines", "abc def\nghi jkl"),
    ("paragraph", "Tell us what happened  when the round ended: the screen went dark, twice."),
    ("wrapped", "one, two  three four five six\n\nseven eight nine ten eleven\n"),
    ("spaces", "  one, two.  \nthree"),
    ("thai", "ราคา๑๐๐บาท มหานคร"),
    # Tone marks and vowels over their letters: a double click at a letter's centre.
    ("thai_marks", "ภาษาไทยง่ายนิดเดียว"),
)


def click_lines_view(app, offset, *click, fraction=VIEW_CLICK_FRACTION):
    """Clicks `fraction` of its width (a quarter) into character `offset` of the lines view."""
    pos = app.call(op="lines_view_point", offset=offset, fraction=fraction)
    time.sleep(0.6)  # so that clicks of different steps never make a double click
    move = ["mousemove", str(pos["x"]), str(pos["y"])]
    if pointer_location() != (pos["x"], pos["y"]):
        move.insert(1, "--sync")
    app.xdotool(*move, "click", *click)


def view_suite(rec, app, prefix, texts):
    """GTK 3's text view in the field's font and width: where its display lines start, the
    line spans its accessible text gives, and a click and then a double click a quarter into
    every character."""
    for name, text in texts:
        lines_mid = f"{prefix}.{name}.accessible"
        clicks_mid = f"{prefix}.{name}.view_double_click"
        if not (rec.wanted(lines_mid) or rec.wanted(clicks_mid)
                or rec.wanted(clicks_mid + "_centre")):
            continue
        info = app.call(op="lines_view_set", text=text, columns=LINES_VIEW_COLUMNS)
        rec.note(app, f"{prefix}.{name}.display_lines", f'The display lines of "{text}", '
                 f"{LINES_VIEW_COLUMNS} characters wide", info)
        if rec.wanted(lines_mid):
            rec.note(app, lines_mid, f'Accessible line spans [start, end) at every offset of '
                     f'"{text}"', app.call(op="lines_view_accessible"))
        for mid, fraction, where in ((clicks_mid, VIEW_CLICK_FRACTION, "a quarter into"),
                                     (clicks_mid + "_centre", 0.5, "at the centre of")):
            if not rec.wanted(mid):
                continue
            rows = []
            for offset in range(len(text)):
                click_lines_view(app, offset, "1", fraction=fraction)
                rows.append(row(f"click {where} offset {offset}",
                                app.call(op="lines_view_state")))
                click_lines_view(app, offset, "--repeat", "2", "--delay", "80", "1",
                                 fraction=fraction)
                rows.append(row("double click there", app.call(op="lines_view_state")))
            rec.add(app, mid, f'Double click {where} each character of "{text}"', "lines",
                    rows)
    lines_column_suite(rec, app, "B.lines_column")
    app.call(op="lines_view_close")


# The text view's column over Up and Down, in the lines view (so wrapped as the multi-line
# field wraps it): three rows, the last the shortest, and Down pressed past the last.
LINES_COLUMN_TEXT = "one two three four five six seven eight nine ten"


def lines_column_suite(rec, app, prefix):
    """GTK 3's text view in the field's font and width: Up and Down from a column, past the
    last row and back, and past the first and back, and the column after a reader puts the
    caret."""
    wanted = [mid for mid in ("down_past_end_then_up", "down_past_end_from_3_then_up",
                              "up_past_start_then_down", "reader_caret_after_down")
              if rec.wanted(f"{prefix}.{mid}")]
    if not wanted:
        return
    text = LINES_COLUMN_TEXT
    app.call(op="lines_view_set", text=text, columns=LINES_VIEW_COLUMNS)
    xid = app.call(op="lines_view_xid")
    subprocess.run(["xdotool", "windowfocus", "--sync", str(xid)], check=True)
    time.sleep(0.3)
    try:
        n = len(text)
        for mid, title, start, steps in (
                ("down_past_end_then_up", "From 0: Down x5, then Up x3", 0,
                 repeat("Down", 5) + repeat("Up", 3)),
                ("down_past_end_from_3_then_up", "From 3: Down x5, then Up x3", 3,
                 repeat("Down", 5) + repeat("Up", 3)),
                ("up_past_start_then_down", f"From {n - 2}: Up x5, then Down x3", n - 2,
                 repeat("Up", 5) + repeat("Down", 3)),
                # The column kept over a short row, then a caret a reader puts.
                ("reader_caret_after_down", "From 20: Down x2, a reader's caret at 1, then "
                 "Down x2", 20, repeat("Down", 2) + [("reader", 1)] + repeat("Down", 2))):
            rec.sequence(app, f"{prefix}.{mid}", f'{title} in the lines view holding "{text}"',
                         "lines", text, start, start, steps)
    finally:
        app.focus_window()


def table_view_double_clicks(steps):
    """A click and then a double click at each character, as CLICK>SELECTION."""
    return " ".join(f"{table_caret(steps[i])}>{table_caret(steps[i + 1])}"
                    for i in range(0, len(steps), 2))


# --- R: the text view's rows -----------------------------------------------------------------

# The menus' description sets its text in a monospaced face of medium weight at 14 px, in a box
# as wide as the drawn-pixels test's text view (pango_glyph_runs.DESCRIPTION_WIDTH), growing
# with its text from 3 lines of its font to 6 and scrolling beyond. GTK 3's text view is
# measured so: in DejaVu Sans Mono, medium, at 14 px (fontconfig sorts the fonts for the other
# scripts by their weight), in a scrolled window that grows with it between those heights, a
# line being an empty view's one row.
ROWS_VIEW_CSS = """
textview.rows, textview.rows text {
  font-family: "DejaVu Sans Mono"; font-weight: 500; font-size: 14px;
}
"""
ROWS_VIEW_LINES = (3, 6)


def rows_texts():
    """The rows suite's texts, (name, text) each: the drawn-pixels test's descriptions
    (pango_glyph_runs.ROW_TEXTS, set there too in a layout of the view's width) and a character
    no font has, whose box stands taller than its line's font."""
    import pango_glyph_runs

    return pango_glyph_runs.ROW_TEXTS + [("hex_box", "x \U00010570 y")]


def settled_scroll(app):
    """How far the rows view's scrolled window stands scrolled once it stops moving (GTK
    eases a scroll)."""
    last = app.call(op="rows_view_scroll")
    for _ in range(30):
        time.sleep(0.2)
        now = app.call(op="rows_view_scroll")
        if now == last:
            return now
        last = now
    return last


def rows_suite(rec, app, prefix, texts):
    """GTK 3's text view in the description's font and width: where each display line
    stands (its first character, its top and height, where a click finds it, and its baseline),
    the caret's top and height at every place, how tall its scrolled window grows, and how far
    it scrolls with Ctrl+End from the text's start and then with Ctrl+Home."""
    import pango_glyph_runs

    for name, text in texts:
        mid = f"{prefix}.{name}"
        if not rec.wanted(mid + ".rows"):
            continue
        info = app.call(op="rows_view_set", text=text,
                        width=pango_glyph_runs.DESCRIPTION_WIDTH)
        xid = app.call(op="rows_view_xid")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(xid)], check=True)
        time.sleep(0.3)
        # From the start (a text set leaves the caret at its end), to the end and back.
        app.keys("ctrl+Home")
        settled_scroll(app)
        app.keys("ctrl+End")
        info["scroll_end"] = settled_scroll(app)
        app.keys("ctrl+Home")
        info["scroll_start"] = settled_scroll(app)
        app.focus_window()
        rec.note(app, mid + ".rows", f'Where the text view stands the rows of "{text}"', info)
    app.call(op="rows_view_close")


# --- R: the text view's carets across its rows, Home and End, a tab pasted ---------------------

# What the rows view measures besides where its rows stand, each an id's last part: where GTK
# draws the caret at each offset, where End and Home take a caret a reader put at each offset,
# and, in a text holding a tab, the whole text copied and pasted at its end.
ROWS_ACROSS = ("view_carets", "end_from_each", "home_from_each", "copy_paste")


def rows_across_state(step, st):
    """A step's result, the text whole however long (the table compares it)."""
    return {"step": step, "text": st["text"], "cursor": st["cursor"], "bound": st["bound"]}


def rows_across_suite(rec, app, prefix, texts):
    """GTK 3's text view in the description's font and width, as the rows suite sets it: where
    it draws the caret at each offset (Pango's strong caret, and its weak one where GTK drew a
    second caret), where End and Home take a caret a reader put at each offset, and in a text
    holding a tab, Ctrl+A, Ctrl+C, Ctrl+End and Ctrl+V."""
    import pango_glyph_runs

    for name, text in texts:
        mid = f"{prefix}.{name}"
        wanted = [part for part in ROWS_ACROSS if rec.wanted(f"{mid}.{part}")
                  and (part != "copy_paste" or "\t" in text)]
        if not wanted:
            continue
        app.call(op="rows_view_set", text=text, width=pango_glyph_runs.DESCRIPTION_WIDTH)
        xid = app.call(op="rows_view_xid")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(xid)], check=True)
        time.sleep(0.3)
        if "view_carets" in wanted:
            carets = app.call(op="rows_across_carets")
            # GTK draws its caret at every offset, and a second one where Pango's weak caret
            # stands apart from the strong one, leftwards of its place where that reads right
            # to left: at the text's left edge, out of the view's sight.
            amiss = [c["offset"] for c in carets
                     if not c["primary"] or (c["secondary"] and c["weak"] == c["strong"])
                     or (not c["secondary"] and c["weak"] != c["strong"] and c["weak"] > 0)]
            if amiss:
                raise RuntimeError(f"GTK drew its carets at {amiss} of {text!r} otherwise "
                                   "than Pango places them")
            rec.note(app, mid + ".view_carets",
                     f'Where the text view draws the caret at each offset of "{text}"', carets)
        for key in ("End", "Home"):
            part = f"{key.lower()}_from_each"
            if part not in wanted:
                continue
            rows = [rows_across_state("start", app.call(op="rows_across_state"))]
            for offset in range(len(text) + 1):
                rows.append(rows_across_state(f"reader-caret@{offset}", app.call(
                    op="rows_across_reader_caret", offset=offset)))
                app.keys(key)
                rows.append(rows_across_state(key, app.call(op="rows_across_state")))
            rec.add(app, f"{mid}.{part}", f"{key} from a reader's caret at each offset of "
                    f'"{text}"', "rows", rows)
        if "copy_paste" in wanted:
            rows = [rows_across_state("start", app.call(op="rows_across_state"))]
            for key in ("ctrl+a", "ctrl+c", "ctrl+End", "ctrl+v"):
                app.keys(key)
                # A paste ends once the clipboard's transfer is done.
                last = app.call(op="rows_across_state")
                for _ in range(20):
                    time.sleep(0.15)
                    now = app.call(op="rows_across_state")
                    if now == last:
                        break
                    last = now
                rows.append(rows_across_state(key, last))
            rec.add(app, f"{mid}.copy_paste", f'The whole of "{text}" copied and pasted at its '
                    "end", "rows", rows)
        app.focus_window()
    app.call(op="rows_view_close")


# --- The table the tests read ----------------------------------------------------------------

TABLE_HEADER = """\
# What GTK {version}'s entry and text view did, key by key, as gtk_field_reference.py
# measured it on the tests' own font set (tests_font_set.py), last written by:
#   {command}
# The tool writes this file and the fields' tests read it, so measuring again shows as a
# diff. One measured sequence a line, its columns apart by tabs:
#
#   text    NAME  TEXT             a text, named as the measurements of it begin
#   keys    ID  START  STEPS  AFTER    keys (or clicks) in the entry holding that text, or
#                                  in the text view for an ID that begins with "B.", or in
#                                  the rows view below for one that begins with "R."
#   spans   ID  CALL  SPANS            the words its accessible text gives a reader, or
#                                  for an ID that begins with "V." the text view's lines, or
#                                  for one that begins with "L." a wrapped label's lines
#   selections  ID  SELECTED       in the entry set in the menus' field font (DejaVu Sans
#                                  Mono, 14 px), the pixel columns GTK drew each selection in
#   breaks  ID  OFFSETS            where the text view lets a line of that text break, or
#                                  for an ID that ends in ".rows" where a wrapped label's
#                                  rows start, or in ".stops" where Pango lets a caret stand
#                                  (its cursor positions, the text's ends among them)
#   double-clicks  ID  CLICKS      the text view holding that text clicked once and then
#                                  twice a quarter of its width into each character (at its
#                                  centre for an ID that ends in "_centre")
#   carets  ID  CARETS             in the entry set in the menus' field font, where the caret a
#                                  reader put at each offset stands
#   focus   ID  WIDGET  ANSWER  FOCUS  a reader asking a control to take the focus (an ID that
#                                  begins with "Q."), a button ("before") having it: WIDGET
#                                  the one asked, ANSWER 1 for yes, FOCUS the one that has it
#                                  after, "-" for none
#   extents ID  STYLE  BOXES       each character's box as a label's accessible text gives it,
#                                  the label in the menus' font as a STYLE "label" (13 px, 1.1
#                                  px letter spacing) or "note" (12 px, 0.6)
#   edits   ID  START  CALL  ANSWER  AFTER   a reader's call made through the accessible text
#                                  of the entry (at most 24 characters) or, for an ID whose
#                                  third part is "view", of a text view holding that text
#   rows    ID  WIDTH  ROWS        an "R." text in a text view WIDTH pixels wide: where each
#                                  of its display lines stands
#   caret-boxes  ID  BOXES         there, the caret GTK draws at each offset
#   scrolled  ID  LINE  HEIGHT  END  START   there, a line of its font (an empty view's
#                                  row), the height of the scrolled window it grows in from
#                                  3 such lines to 6, and how far that scrolled after Ctrl+End
#                                  from the text's start and then after Ctrl+Home
#   view-carets  ID  CARETS        there, where GTK draws the caret at each offset (a second
#                                  one wherever Pango's weak caret stands apart, which at the
#                                  text's left edge stands out of the view's sight)
#
# ID is the measurement's id in the tool's JSON, whose first two parts name the text
# ("A.mixed.plain_right_from_0" is in "A.mixed"). A "V." text is in a text view of its own, in
# DejaVu Sans Mono at 14 px, 23 of its characters wide (the fields' tests' multi-line field
# holds 23 a row). Offsets count characters (code points).
# START and each step's result: the caret, or "caret,bound" where a selection stands; a
# step that changed the text adds it: 0=" abc". STEPS: the keys as xdotool sent them, a key
# sent n times in a row as KEY*n; click@K is a click 2 px inside character K, double-click@K
# a double click there, middle-click@K the middle button held 150 ms 1 px inside it,
# click@K+F a click F of the way into code point K, its cluster shared by its code points in
# equal parts in the direction it is read (for an ID that ends in ".midpoint_clicks" in the
# entry set in the menus' field font), reader-caret@K the caret put at K by a reader,
# primary=TEXT another program taking the primary selection with TEXT, and reader-focus a reader
# asking the entry to take the focus. CALL: at, before or after an offset, by word (or line)
# starts or ends, or by boundary type N (boundary_N: one ATK does not have); SPANS: the span
# [start, end) given at
# each offset from 0 to the text's end, "start-end", a run of n alike "start-end*n". OFFSETS:
# those between the text's first and last character (a ".stops" row's all), "-" for none.
# ROWS: START:TOP+HEIGHT^BASELINE a display line, START its first character, TOP its top and
# HEIGHT its height where its paragraph's layout stands it (a click on a pixel row at or below
# its top and above its bottom lands on it), BASELINE its baseline, down from the view's top in
# pixels (to a ten-thousandth where between them). BOXES: TOP+HEIGHT at each offset from 0 to
# the text's end, a run of n alike TOP+HEIGHT*n.
# CLICKS: for each character from the first, CLICK>SELECTION: the caret after the click and
# the caret and selection after the double click, written as START's. SELECTED: for each
# selection START-END (code points), the runs of columns from the layout's left edge drawn in
# the selection's colour, "START-END:X0-X1,X2-X3", nothing after the colon for none. CARETS:
# OFFSET@X for each offset from 0 to the text's end, X the caret's in pixels from the layout's
# left edge (Pango's strong caret, where GTK drew it), or OFFSET@STRONG,WEAK where GTK drew a
# second caret (Pango's weak one); a view's from the left edge of its text. BOXES: at each
# offset from 0 to the text's end,
# "X,Y,WIDTH,HEIGHT" in pixels from the top-left corner of the label's layout, a run of n alike
# "X,Y,WIDTH,HEIGHT*n". CALL: delete(FROM,TO), insert(AT,"TEXT"), caret(AT), select(START,END)
# (the selection set), add-selection(START,END) or text(START,END), in characters; ANSWER: the
# position insert leaves, 1 or 0 for a yes or a no, the text given ("-" for none), or "-" where
# the call answers nothing; AFTER: as a step's result. In a
# text, \\\\ is a backslash, \\t a tab, \\n a line break, \\" a quote, and \\uXXXX
# (\\UXXXXXXXX) a character a diff would not show: controls, format characters, spaces other
# than " ", and the marks that a diff would show as one letter with their base (U+0300 to
# U+036F).
"""

# Marks that a diff would show merged into their base letter, as if the letter were one
# code point; the marks of other scripts show as they are.
_GENERAL_MARKS = range(0x300, 0x370)

_SIMPLE_ESCAPES = {"\\": "\\\\", "\t": "\\t", "\n": "\\n", '"': '\\"'}


def escape_table_text(text):
    out = []
    for ch in text:
        simple = _SIMPLE_ESCAPES.get(ch)
        if simple:
            out.append(simple)
        elif ch != " " and (unicodedata.category(ch)[0] in "CZ" or ord(ch) in _GENERAL_MARKS):
            out.append(f"\\u{ord(ch):04x}" if ord(ch) < 0x10000 else f"\\U{ord(ch):08x}")
        else:
            out.append(ch)
    return "".join(out)


def unescape_table_text(cell):
    """A text as escape_table_text wrote it."""
    simple = {escaped[1]: ch for ch, escaped in _SIMPLE_ESCAPES.items()}
    out, at = [], 0
    while at < len(cell):
        ch = cell[at]
        at += 1
        if ch != "\\" or at == len(cell):
            out.append(ch)
            continue
        kind = cell[at]
        at += 1
        if kind in "uU":
            digits = 4 if kind == "u" else 8
            out.append(chr(int(cell[at:at + digits], 16)))
            at += digits
        else:
            out.append(simple.get(kind, kind))
    return "".join(out)


def table_caret(r):
    return str(r["cursor"]) if r["cursor"] == r["bound"] else f"{r['cursor']},{r['bound']}"


def table_x(x, digits=3):
    """A caret's x in pixels, to the thousandth; or any number of pixels to `digits` decimals
    (a row's place to the ten-thousandth, where 1024ths of a pixel stand apart)."""
    return ("%.*f" % (digits, x)).rstrip("0").rstrip(".") if x else "0"


def table_runs(items, written):
    """Items one after another, a run of n alike as ITEM*n."""
    out = []
    for item in items:
        if out and out[-1][0] == item:
            out[-1][1] += 1
        else:
            out.append([item, 1])
    return " ".join(written(item) + ("" if n == 1 else f"*{n}") for item, n in out)


def table_steps(keys):
    return table_runs(keys, str)


def table_after(rows, text):
    """The state after each row: its caret, and its text where that changed."""
    out = []
    for r in rows:
        if "text_sha1" in r:
            raise ValueError(f"a text too long for the table: {r['text']}")
        cell = table_caret(r)
        if r["text"] != text:
            text = r["text"]
            cell += f'="{escape_table_text(text)}"'
        out.append(cell)
    return " ".join(out)


def table_spans(spans):
    return table_runs((tuple(span) for span in spans), lambda span: f"{span[0]}-{span[1]}")


def text_name(mid):
    """The name of the text a measurement is of: its id's first two parts."""
    return ".".join(mid.split(".")[:2])


def table_lines(doc, texts):
    """The table's texts and rows: GTK 3's caret moves (the movement suite), the text view's
    middle click and words (the words suite), in the order of `texts` (name: text), each
    text's rows in the order they were measured."""
    rows = []
    for rec in doc["results"]:
        mid = rec["id"]
        if rec["toolkit"] != "gtk3" or text_name(mid) not in texts:
            continue
        edit = reader_edit_row(rec)
        if edit is not None:
            rows.append(edit)
        elif mid.endswith(".accessible"):
            for call, spans in rec["data"].items():
                rows.append(("spans", mid + "." + call, call, table_spans(spans)))
        elif mid.endswith(".grab_focus"):
            data = rec["data"]
            rows.append(("focus", mid, data["widget"], "1" if data["answer"] else "0",
                         data["focus"] or "-"))
        elif mid.endswith(".extents"):
            rows.append(("extents", mid, rec["data"]["style"], table_runs(
                (tuple(box) for box in rec["data"]["boxes"]),
                lambda box: ",".join(map(str, box)))))
        elif mid.endswith(".selections"):
            rows.append(("selections", mid, " ".join(
                f"{a}-{b}:" + ",".join(f"{x0}-{x1}" for x0, x1 in runs)
                for a, b, runs in rec["data"])))
        elif mid.startswith("R.") and mid.endswith(".rows"):
            d = rec["data"]
            name = text_name(mid)
            rows.append(("rows", mid, str(d["width"]), " ".join(
                f"{r['start']}:{table_x(r['top'], 4)}+{table_x(r['height'], 4)}"
                f"^{table_x(r['baseline'], 4)}" for r in d["rows"])))
            rows.append(("caret-boxes", name + ".caret_boxes",
                         table_runs((tuple(c) for c in d["carets"]), lambda c: f"{c[0]}+{c[1]}")))
            rows.append(("scrolled", name + ".scrolled", str(d["line"]), str(d["scrolled"]),
                         table_x(d["scroll_end"], 4), table_x(d["scroll_start"], 4)))
        elif mid.startswith("R.") and mid.endswith(".view_carets"):
            rows.append(("view-carets", mid, " ".join(
                f"{c['offset']}@{table_x(c['strong'])}"
                + (f",{table_x(c['weak'])}" if c["weak"] != c["strong"] else "")
                for c in rec["data"])))
        elif mid.endswith(".carets"):
            rows.append(("carets", mid, " ".join(
                f"{offset}@{table_x(strong)}" + ("" if weak == strong else f",{table_x(weak)}")
                for offset, strong, weak in rec["data"])))
        elif mid.endswith(".line_breaks") or mid.endswith(".rows") or mid.endswith(".stops"):
            rows.append(("breaks", mid, " ".join(map(str, rec["data"])) or "-"))
        elif mid.endswith(".view_double_click") or mid.endswith(".view_double_click_centre"):
            rows.append(("double-clicks", mid, table_view_double_clicks(rec["rows"])))
        elif mid.endswith(".double_click"):
            # For each character a click and a double click, each pair from the caret at 0.
            steps = rec["rows"]
            for offset in range(len(steps) // 2):
                rows.append(("keys", f"{mid}@{offset}", "0",
                             f"click@{offset} double-click@{offset}",
                             table_after(steps[2 * offset: 2 * offset + 2],
                                         texts[text_name(mid)])))
        elif "rows" in rec:
            start, steps = rec["rows"][0], rec["rows"][1:]
            rows.append(("keys", mid, table_caret(start),
                         table_steps(r["step"].split(" #")[0] for r in steps),
                         table_after(steps, start["text"])))
    return table_in_order(texts, rows, {})


def table_in_order(texts, rows, kept_texts):
    """The text lines and `rows` in the table's one order: the texts in the order of `texts`,
    then those only the table held (`kept_texts`, name: cells); the rows by their text in the
    same order, each text's rows in the order given."""
    names = list(texts) + [name for name in kept_texts if name not in texts]
    order = {name: i for i, name in enumerate(names)}
    rows = sorted(rows, key=lambda cells: order.get(text_name(cells[1]), len(order)))
    named = {text_name(cells[1]) for cells in rows}
    lines = [("text", name, escape_table_text(texts[name])) if name in texts
             else kept_texts[name] for name in names if name in named]
    return lines, rows


def read_table(path):
    """The text lines (name: cells) and the other lines of the table at `path`, as cells."""
    texts, rows = {}, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cells = tuple(line.rstrip("\n").split("\t"))
            if cells[0] == "text":
                texts[cells[1]] = cells
            else:
                rows.append(cells)
    return texts, rows


def write_table(doc, path, only, asked, texts):
    # `asked`: the options that chose what was measured, as the command line gave them.
    """Writes the table; a run of some measurements (--only) replaces the rows it covers in the
    table already there, each where it stood, and keeps the others; a row new to the table
    goes after the rows of its text."""
    lines, rows = table_lines(doc, texts)
    if only and os.path.exists(path):
        kept_texts, old_rows = read_table(path)
        covered = lambda cells: any(cells[1].startswith(p) for p in only)
        fresh = {cells[:2]: cells for cells in rows if covered(cells)}
        rows = []
        for cells in old_rows:
            if cells[:2] in fresh:
                rows.append(fresh.pop(cells[:2]))
            elif not covered(cells):
                rows.append(cells)
        rows += fresh.values()
        lines, rows = table_in_order(texts, rows, kept_texts)
    command = " ".join(["gtk_field_reference.py --write-table"] + asked)
    with open(path, "w", encoding="utf-8") as f:
        f.write(TABLE_HEADER.format(version=doc["gtk3_version"], command=command))
        for cells in lines + rows:
            f.write("\t".join(cells) + "\n")


# --- Main -------------------------------------------------------------------------------------


# The suites whose texts the table holds, by the first part of their names.
TABLE_SUITES = {"A": "the caret moves", "W": "the words",
                "K": "the caret stops inside clusters, Backspace, Delete and clicks",
                "L": "a wrapped label's rows and the lines a reader is given",
                "V": "the text view's lines and double click",
                "R": "the text view's rows: where they stand, the caret (how tall, and where "
                     "it is drawn across), the scrolled window's height, Home and End"}


def given_texts(args):
    """The texts --text gives, by name."""
    out = {}
    for given in args.text or []:
        name, equals, text = given.partition("=")
        suite, dot, short = name.partition(".")
        if not equals or not text or suite not in TABLE_SUITES or not dot or not short.isidentifier():
            sys.exit(f"gtk_field_reference: --text {given!r} is not SUITE.NAME=TEXT, SUITE one "
                     f"of {', '.join(TABLE_SUITES)}")
        out[name] = text
    return out


def table_texts(args, measured=None):
    """The texts the table's measurements are of, by name, in the table's order: the caret
    moves' ("A."), the text view's middle click ("B.middle_click"), the words' ("W."), the text
    view's lines and double click ("V."). A suite
    measures its own texts, then those the table holds besides (a text once given by --text
    stays measured), then those --text gives; `measured`: the texts a run's JSON was of."""
    movement = dict(MOVEMENT_TEXTS)
    words = {f"W.{name}": text for name, text in WORD_TEXTS}
    view = {f"V.{name}": text for name, text in VIEW_TEXTS}
    clusters = {f"K.{name}": text for name, text in CLUSTER_TEXTS}
    labels = {f"L.{name}": text for name, text in LABEL_TEXTS}
    reader = {"Q.focus": READER_FOCUS_TEXT,
              **{f"Q.{name}": text for name, _, text in READER_EXTENTS_TEXTS},
              "Q.unknown": READER_BOUNDARY_TEXT,
              **{f"Q.{name}": text for name, text, _, _ in READER_EDIT_TEXTS}}
    rows = {f"R.{name}": text for name, text in rows_texts()}
    others = {}
    if args.write_table and os.path.exists(args.write_table):
        kept, _ = read_table(args.write_table)
        others.update((name, unescape_table_text(cells[2])) for name, cells in kept.items())
    others.update(measured or {})
    given = given_texts(args)
    for name, text in given.items():
        own = {**movement, **words, **view, **clusters, **labels, **rows}.get(name, text)
        if own != text:
            sys.exit(f"gtk_field_reference: --text {name}: the tool's own text of that name is "
                     f'"{own}"')
    others.update(given)
    for name, text in others.items():
        suite = {"A": movement, "W": words, "V": view, "K": clusters,
                 "L": labels, "R": rows}.get(name.split(".")[0])
        if suite is not None:
            suite.setdefault(name, text)
    return {**movement, "B.middle_click": VIEW_MIDDLE_CLICK_TEXT,
            "B.lines_column": LINES_COLUMN_TEXT, **words, **view, **clusters, **labels,
            **reader, **rows}


def only_prefixes(args, texts):
    """The prefixes of the measurements to run: --only's ("table" stands for every text the
    table holds), else the texts --text gives; none for all."""
    if not args.only:
        return [name + "." for name in given_texts(args)]
    prefixes = []
    for p in args.only.split(","):
        prefixes += [name + "." for name in texts] if p == "table" else [p]
    return [p for p in prefixes if p]


def drive(args):
    if args.source:
        with open(args.source, encoding="utf-8") as f:
            doc = json.load(f)
        write_outputs(doc, args, table_texts(args, doc.get("texts")))
        return
    texts = table_texts(args)
    if not os.environ.get("DISPLAY"):
        sys.exit("gtk_field_reference: no DISPLAY (it needs an X server: run it under "
                 "scripts/with-xvfb)")
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import tests_font_set

    # GTK runs in a process of its own, which takes the pinned locale with this one's
    # environment.
    tests_font_set.pin_locale()
    rec = Recorder(only_prefixes(args, texts))
    doc = {"tool": "gtk_field_reference", "marker_key": MARKER_KEY, "texts": texts,
           "results": rec.results}
    movement = [(name, text) for name, text in texts.items() if name.startswith("A.")]
    words = [(name[2:], text) for name, text in texts.items() if name.startswith("W.")]

    fonts = None if args.desktop_fonts else tests_font_set.configuration()
    app = App(3, fonts)
    doc["gtk3_version"] = app.version
    try:
        for prefix, text in movement:
            movement_suite(rec, app, prefix, text)
            caret_geometry(rec, app, prefix, text)
        rec.note(app, "A.settings", "GTK settings in force", app.call(op="settings"))
        focus_habits(rec, app, "A.focus")
        double_clicks(rec, app, "A.double_click")
        primary_habits(rec, app, "A.primary")
        primary_owner_suite(rec, app, "A.primary_owner")
        text_view_suite(rec, app, "B")
        view_middle_click_suite(rec, app, "B.middle_click")
        no_undo_in_gtk3(rec, app, "C.gtk3_no_undo")
        word_suite(rec, app, "W", words)
        view_suite(rec, app, "V", [(name[2:], text) for name, text in texts.items()
                                   if name.startswith("V.")])
        cluster_suite(rec, app, "K", [(name[2:], text) for name, text in texts.items()
                                      if name.startswith("K.")])
        label_suite(rec, app, "L", [(name[2:], text) for name, text in texts.items()
                                    if name.startswith("L.")])
        reader_suite(rec, app, "Q")
        reader_edits_suite(rec, app, "Q")
        rows_suite(rec, app, "R", [(name[2:], text) for name, text in texts.items()
                                   if name.startswith("R.")])
        rows_across_suite(rec, app, "R", [(name[2:], text) for name, text in texts.items()
                                          if name.startswith("R.")])
        if args.shots:
            os.makedirs(args.shots, exist_ok=True)
            for name, sample, caret in (("mixed", MIXED, 0), ("mixed-caret3", MIXED, 3),
                                        ("mixed-caret7", MIXED, 7), ("rtl", RTL_WITH_LATIN, 0),
                                        ("rtl-caret5", RTL_WITH_LATIN, 5),
                                        ("latin_first", LATIN_FIRST, 0)):
                app.call(op="focus", widget="entry")
                app.set("entry", sample, caret, caret)
                app.call(op="screenshot", path=os.path.abspath(
                    os.path.join(args.shots, f"gtk3-entry-{name}.png")))
    finally:
        app.quit()

    # GTK 4 (undo and redo, and the same suites to compare) only where something of it is
    # asked for: the table is GTK 3's alone.
    if any(rec.wanted(prefix) for prefix in ("G4", "C.")):
        app = App(4, fonts)
        doc["gtk4_version"] = app.version
        try:
            gtk4_suites(rec, app, movement, words)
        finally:
            app.quit()

    json.dump(doc, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")
    write_outputs(doc, args, texts)


def gtk4_suites(rec, app, movement, words):
    rec.note(app, "G4.settings", "GTK settings in force", app.call(op="settings"))
    undo_suite(rec, app, "C.entry", "entry")
    undo_suite(rec, app, "C.view", "view")
    # The same movement, focus and view sequences in GTK 4, to show where the two differ.
    for prefix, text in movement:
        movement_suite(rec, app, "G4." + prefix, text)
    # GTK 4 turns split cursors off by default, and then moves by the weak caret when the
    # keyboard's direction differs from the paragraph's: the same walk with them on.
    if rec.wanted("G4split"):
        app.call(op="setting", name="gtk-split-cursor", value=True)
        for start, key in ((0, "Left"), (len(RTL_WITH_LATIN), "Right")):
            rec.sequence(app, f"G4split.A.rtl.plain_{key.lower()}_from_{start}",
                         f'{key} repeatedly from offset {start} in "{RTL_WITH_LATIN}", '
                         "gtk-split-cursor turned on", "entry", RTL_WITH_LATIN, start, start,
                         [("until", key, len(RTL_WITH_LATIN) + 2)])
        app.call(op="setting", name="gtk-split-cursor", value=False)
    focus_habits(rec, app, "G4.A.focus")
    text_view_suite(rec, app, "G4.B")
    word_suite(rec, app, "G4.W", words)


def write_outputs(doc, args, texts):
    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write(markdown(doc))
    if args.write_table:
        asked = ([f"--only {args.only}"] if args.only else []) + [
            f"--text {given}" for given in args.text or []] + (
            ["--desktop-fonts"] if getattr(args, "desktop_fonts", False) else [])
        write_table(doc, args.write_table, only_prefixes(args, texts), asked, texts)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\nOffsets:")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--app", type=int, choices=(3, 4), help=argparse.SUPPRESS)
    p.add_argument("--markdown", metavar="FILE", help="also write Markdown tables to this file")
    p.add_argument("--shots", metavar="DIR",
                   help="also save screenshots of the GTK 3 window in this folder")
    p.add_argument("--only", metavar="PREFIXES",
                   help='run only the measurements whose id starts with one of these (comma '
                   'list); "table" stands for every text the table holds, so "--only table" '
                   "measures all that the fields' tests read")
    p.add_argument("--text", action="append", metavar="SUITE.NAME=TEXT",
                   help="also measure TEXT, named SUITE.NAME, in a suite of the table: "
                   + ", ".join(f'"{suite}" {what}' for suite, what in TABLE_SUITES.items())
                   + " (again for each suite, e.g. --text W.bangkok=กรุงเทพมหานคร); without "
                   "--only, only the texts given are measured. The table keeps them: a later "
                   "run measures them too")
    p.add_argument("--write-table", metavar="FILE",
                   help="also write the table the fields' tests read (its header says how a "
                   "line reads); with --only or --text, only the rows measured are replaced, "
                   "each where it stood")
    p.add_argument("--desktop-fonts", action="store_true",
                   help="set the texts on the fonts fontconfig finds here, not the tests' own "
                   "font set (the table the tests read is measured on their own)")
    p.add_argument("--from", dest="source", metavar="JSON",
                   help="a run's JSON to read instead of measuring (needs no X display)")
    p.add_argument("--verbose", action="store_true", help="log each input step on stderr")
    args = p.parse_args()
    global VERBOSE
    VERBOSE = args.verbose
    if args.app:
        run_app(args.app)
    else:
        drive(args)


if __name__ == "__main__":
    main()
