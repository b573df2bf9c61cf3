#!/usr/bin/python3
"""The fonts the menus' tests and their measuring tools set text in: one fontconfig file.

A desktop has fonts of its own beside the ones the game's install brings, and fontconfig
sorts them all: a machine with another Thai font sets Thai in it, and GTK's clicks and
selections, Pango's glyphs and the game's own lines would follow it. So the tests, and the tools
that measure what they compare with (pango_glyph_runs.py, gtk_field_reference.py), set their
text on a font set of their own: a fontconfig file written here that names the font files of
the packages `scripts/deps` installs for the menus, and nothing else, with Debian's stock rules
(no user's or local ones).

    /usr/bin/python3 tests_font_set.py

writes the file and prints its path on one line and, on the next, what of the packages is not
installed (their names or missing files, apart by spaces; empty when all are). The tests
(FontTestSupport.hpp) run it so; the tools import it (`configuration()`, `pin_locale()`).
"""

import locale
import os
import sys
import tempfile

# The packages whose fonts the menus draw from, as `scripts/deps` installs them.
PACKAGES = ("fonts-dejavu-core", "fonts-noto-core", "fonts-noto-color-emoji", "fonts-noto-cjk")

# Debian's stock rules, as a fresh install enables them, in their order: fontconfig's own and
# those of the packages above.
RULES = (
    "/usr/share/fontconfig/conf.avail/10-hinting-slight.conf",
    "/usr/share/fontconfig/conf.avail/10-scale-bitmap-fonts.conf",
    "/usr/share/fontconfig/conf.avail/10-yes-antialias.conf",
    "/usr/share/fontconfig/conf.avail/11-lcdfilter-default.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-lgc-sans-mono.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-lgc-sans.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-lgc-serif.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-sans-mono.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-sans.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-serif.conf",
    "/usr/share/fontconfig/conf.avail/20-unhint-small-vera.conf",
    "/usr/share/fontconfig/conf.avail/30-metric-aliases.conf",
    "/usr/share/fontconfig/conf.avail/40-nonlatin.conf",
    "/usr/share/fontconfig/conf.avail/45-generic.conf",
    "/usr/share/fontconfig/conf.avail/45-latin.conf",
    "/usr/share/fontconfig/conf.avail/48-spacing.conf",
    "/usr/share/fontconfig/conf.avail/49-sansserif.conf",
    "/etc/fonts/conf.avail/57-dejavu-sans-mono.conf",
    "/etc/fonts/conf.avail/57-dejavu-sans.conf",
    "/etc/fonts/conf.avail/57-dejavu-serif.conf",
    "/etc/fonts/conf.avail/58-dejavu-lgc-sans-mono.conf",
    "/etc/fonts/conf.avail/58-dejavu-lgc-sans.conf",
    "/etc/fonts/conf.avail/58-dejavu-lgc-serif.conf",
    "/usr/share/fontconfig/conf.avail/60-generic.conf",
    "/usr/share/fontconfig/conf.avail/60-latin.conf",
    "/usr/share/fontconfig/conf.avail/65-fonts-persian.conf",
    "/usr/share/fontconfig/conf.avail/65-nonlatin.conf",
    "/usr/share/fontconfig/conf.avail/69-unifont.conf",
    "/usr/share/fontconfig/conf.avail/70-fonts-noto-cjk.conf",
    "/usr/share/fontconfig/conf.avail/70-no-bitmaps.conf",
    "/usr/share/fontconfig/conf.avail/80-delicious.conf",
    "/usr/share/fontconfig/conf.avail/90-synthetic.conf",
)

FONT_EXTENSIONS = (".ttf", ".ttc", ".otf")

# The locale every table is measured in, whatever the shell's. The desktop's language reaches
# how a text is set through the locale (GTK's and Pango's default language) and through the
# languages fontconfig adds to every font request, read from FC_LANG, else LC_ALL, LC_CTYPE or
# LANG: a shell in Japanese sorts a CJK collection's Japanese face first. The tests' processes
# pin the same (FontTestSupport.hpp); a text measured in another language names it itself.
LOCALE = "C.UTF-8"


def pin_locale():
    """Puts this process, and every process it starts, in LOCALE: call it before GTK, Pango or
    fontconfig load."""
    for name in ("FC_LANG", "LANGUAGE"):
        os.environ.pop(name, None)
    os.environ["LC_ALL"] = LOCALE
    locale.setlocale(locale.LC_ALL, LOCALE)


def _installed():
    """The font files of PACKAGES that are installed, sorted, and what is missing."""
    files, missing = [], []
    for package in PACKAGES:
        try:
            with open(f"/var/lib/dpkg/info/{package}.list", encoding="utf-8") as listed:
                paths = [line.rstrip("\n") for line in listed]
        except OSError:
            paths = []
        fonts = [path for path in paths if os.path.splitext(path)[1] in FONT_EXTENSIONS]
        if not fonts:
            missing.append(package)
        for path in fonts:
            (files if os.path.exists(path) else missing).append(path)
    return sorted(files), missing


def _text(files, cache):
    lines = ['<?xml version="1.0"?>',
             '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">',
             "<fontconfig>"]
    lines += [f"  <dir>{folder}</dir>" for folder in sorted({os.path.dirname(f) for f in files})]
    lines += [f"  <cachedir>{cache}</cachedir>", "  <cachedir>/var/cache/fontconfig</cachedir>"]
    lines += [f'  <include ignore_missing="yes">{rules}</include>' for rules in RULES]
    # Whatever else those folders hold (another package's fonts) is not of the set.
    lines += ["  <selectfont>", "    <rejectfont><glob>*</glob></rejectfont>", "    <acceptfont>"]
    lines += [f"      <glob>{f}</glob>" for f in files]
    lines += ["    </acceptfont>", "  </selectfont>", "</fontconfig>"]
    return "\n".join(lines) + "\n"


def write():
    """Writes the set's file (the same text from every process, so that they may share it)
    into the user's own folder under the temporary directory, beside a cache of its own for
    font folders the system's cache does not cover. Returns its path ("" where it could not be
    written) and what is missing."""
    files, missing = _installed()
    own = os.path.join(tempfile.gettempdir(), f"rumblefield-test-fonts-{os.getuid()}")
    path = os.path.join(own, "fonts.conf")
    try:
        os.makedirs(os.path.join(own, "cache"), exist_ok=True)
        part = f"{path}.{os.getpid()}.part"
        with open(part, "w", encoding="utf-8") as out:
            out.write(_text(files, os.path.join(own, "cache")))
        os.replace(part, path)
    except OSError:
        path = ""
    return path, missing


def configuration():
    """The set's fontconfig file, written now; exits where it cannot be, or where a package of
    the set is not installed, saying so (a measurement on other fonts would be wrong)."""
    path, missing = write()
    if not path or missing:
        sys.exit("the tests' fonts are not all installed (" + (" ".join(missing) or
                 "no file written") + "): run scripts/deps --tests")
    return path


if __name__ == "__main__":
    written, lacking = write()
    print(written)
    print(" ".join(lacking))
