#!/usr/bin/python3
"""Reference measurements of the desktop's text layout: the glyphs Pango sets for a line.

The menus draw their system-font texts as GTK draws a label or an entry's text: every
character from the first font of fontconfig's sorted list that has it, shaped by HarfBuzz,
each glyph's advance rounded to a whole pixel. This tool lays each text of its list out with
PangoCairo (the layout under GTK 3's widgets) in the menus' own fonts and sizes, and writes
which font drew each glyph, the glyph's id in that font, where it stands and the cluster it
belongs to. The menus' tests read the table and set the same texts, so the expected glyphs
come from Pango itself rather than from memory.

    /usr/bin/python3 pango_glyph_runs.py --write-table pango_glyph_runs.tsv

It sets the texts on the tests' own fonts (tests_font_set.py), whatever else the machine has,
or with --desktop-fonts on the fonts fontconfig finds for anything else on this machine.
It needs no display: the layout is made on an image surface. It reads the glyphs through
Pango's C structures (ctypes), which GObject introspection does not reach.

Needs (Debian): python3-gi python3-gi-cairo gir1.2-pango-1.0 libpangocairo-1.0-0, and the
fonts the menus draw from (fonts-dejavu-core fonts-noto-core fonts-noto-cjk
fonts-noto-color-emoji).
"""

import argparse
import ctypes
import os
import sys

# The menus' faces, as font descriptions: medium weight (DejaVu has none, so fontconfig gives
# its book weight), the field's monospaced design, and the bold titles.
FACES = {
    "sans": "DejaVu Sans Medium",
    "mono": "DejaVu Sans Mono Medium",
    "bold": "DejaVu Sans Bold",
}

# The texts: NAME, FACE, PIXELS (the em), TRACKING (pixels between characters, as the labels
# have), DIRECTION ("auto": the paragraph reads in the direction of its first letter that has
# one, as an entry's; "ltr": left to right, as the menus' labels), TEXT.
TEXTS = [
    ("latin", "sans", 13, 0, "ltr", "Ann Lee-Wright: team 3, 12 kills"),
    ("latin_ligatures", "sans", 13, 0, "ltr", "Rifle office flow"),
    ("latin_tracked", "sans", 13, 1.1, "ltr", "Rifle office \u0633\u0644\u0627\u0645"),
    ("latin_marks", "mono", 14, 0, "auto", "Zoe\u0308 n\u0308q\u0303 A\u030Asa \u1EC7"),
    ("latin_marks_sans", "sans", 12, 0, "ltr", "Spin\u0308al Ta\u0301p e\u0323\u0302"),
    ("arabic", "mono", 14, 0, "auto", "\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645"),
    ("arabic_sans", "sans", 13, 0, "ltr", "\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645"),
    ("arabic_nonjoiner", "mono", 14, 0, "auto",
     "\u0633\u0644\u0627\u0645\u200C\u0639\u0644\u064A\u0643\u0645"),
    ("hebrew_points", "mono", 14, 0, "auto", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD Zo\u00EB"),
    ("hebrew_points_sans", "sans", 13, 0, "ltr", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD"),
    ("thai", "mono", 14, 0, "auto", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E07\u0E48\u0E32\u0E22\u0E19\u0E34\u0E14"),
    ("thai_sans", "sans", 12, 0, "ltr", "\u0E1C\u0E21\u0E0A\u0E2D\u0E1A\u0E01\u0E34\u0E19\u0E02\u0E49\u0E32\u0E27"),
    ("devanagari", "mono", 14, 0, "auto", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E"),
    ("bengali", "mono", 14, 0, "auto", "\u09AC\u09BE\u0982\u09B2\u09BE \u0995\u09CD\u09B7\u09BF"),
    ("tamil", "mono", 14, 0, "auto", "\u0BA4\u0BAE\u0BBF\u0BB4\u0BCD \u0B95\u0BCA"),
    ("khmer", "mono", 14, 0, "auto", "\u1797\u17B6\u179F\u17B6\u1781\u17D2\u1798\u17C2\u179A"),
    ("myanmar", "mono", 14, 0, "auto", "\u1019\u1004\u103A\u1039\u1002\u101C\u102C\u1015\u102B"),
    ("emoji", "mono", 14, 0, "auto", "\u2764\uFE0F \u263A \U0001F600x \U0001F44D\U0001F3FD!"),
    # Asked to be text (U+FE0E): a watch and a heart from a text font, beside the emoji watch.
    ("emoji_as_text", "mono", 14, 0, "auto", "\u231A\uFE0E \u231A \u2764\uFE0E\u2764\uFE0F"),
    ("emoji_sans", "sans", 13, 0, "ltr", "Ann \U0001F3AE \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA"),
    ("cjk", "mono", 14, 0, "auto", "Zo\u00EB \u738B\u5C0F\u660E \u0414 \u3055\u304F\u3089 \uAE40\uBBFC\uC900 \U00020BB7"),
    ("cjk_sans", "sans", 12, 0, "ltr", "\u5C71\u7530\u592A\u90CE \u738B\u5C0F\u660E\u7684\u623F\u95F4"),
    ("bidi", "mono", 14, 0, "auto", "\u05D0\u05D1 12 (\u05D2\u05D3) x"),
    ("bidi_ltr", "mono", 14, 0, "auto", "ab \u05E9\u05DC\u05D5\u05DD cd"),
    ("bidi_numbers", "mono", 14, 0, "auto", "x 45 \u05D0\u05D1 67 y"),
    ("bidi_arabic_thai", "mono", 14, 0, "auto",
     "abc \u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0E20\u0E32\u0E29\u0E32"),
    ("spaces_between_fonts", "mono", 14, 0, "auto", "\u0E20\u0E32\u0E29\u0E32 \u05E9\u05DC\u05D5\u05DD \u4E2D"),
    ("space_before_font", "mono", 14, 0, "auto", " \u4E2D ,x"),
    ("space_after_emoji", "mono", 14, 0, "auto", "\u0E01 \u2764\uFE0F x \u4E2D \u2764\uFE0F \u4E2D"),
    ("bold_title", "bold", 15, 0, "ltr", "Account & support \u00B7 \u0421\u0432\u044F\u0437\u044C"),
    # A vowel sign with no letter before it at the text's start: the dotted circle it is
    # written on.
    ("devanagari_broken", "mono", 14, 0, "auto", "\u093F\u0915 x"),
    # Characters no font has: each a hex box of the desktop's monospace font, in the first font
    # of its list, apart from the fonts beside it (after an ideograph, moved onto the
    # ideograph's baseline by a fraction of a pixel); the box's frame a pixel thick up to an
    # em of 36 and two from 37, and its digits of the monospace font at the bold face's weight.
    ("hex_boxes", "mono", 14, 0, "auto", "x  \U0002A6A5 \U0001E290 y"),
    ("hex_box_after_ideograph", "mono", 14, 0, "auto", "\u4E2D\U0002A6A5x"),
    ("hex_box_thin_frame", "sans", 36, 0, "ltr", "a\u0378b"),
    ("hex_box_thick_frame", "sans", 37, 0, "ltr", "a\u0378b"),
    ("hex_box_bold", "bold", 23, 0, "ltr", "a\u0378b"),
]

# Letter-spaced as the labels (1.1) and notes (0.6) are, and by whole pixels: a conjunct with
# a caret stop inside it, vowel signs and marks that start no character, points in a
# right-to-left run, marks stacked over Thai and Khmer letters, Myanmar's medials.
TEXTS += [
    ("devanagari_spaced", "sans", 13, 1.1, "ltr", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E"),
    ("bengali_spaced", "sans", 12, 0.6, "ltr", "\u09AC\u09BE\u0982\u09B2\u09BE \u0995\u09CD\u09B7\u09BF"),
    ("hebrew_points_spaced", "sans", 13, 1.1, "ltr", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD Zo\u00EB"),
    ("thai_tone_marks_spaced", "sans", 12, 0.6, "ltr", "\u0E19\u0E49\u0E33 \u0E17\u0E35\u0E48 \u0E1B\u0E35\u0E48"),
    ("khmer_marks_spaced", "sans", 13, 1.1, "ltr", "\u1789\u17C9\u17B6\u17C6 \u17B6\u17C6 \u17C6 \u17D2\u1789 \u17CB"),
    ("myanmar_medials_spaced", "sans", 12, 0.6, "ltr", "\u1019\u103C\u1014\u103A\u1019\u102C \u1000\u103B\u1031\u102C\u1004\u103A\u1038"),
    ("bengali_whole_spaced", "sans", 13, 1, "ltr", "a\u09AC\u09BE\u0982b \u0995\u09CD\u09B7\u09BF"),
    ("bengali_two_spaced", "sans", 13, 2, "ltr", "a\u09AC\u09BE\u0982b"),
]

# Texts set on a desktop of another language than the table's: ("NAME", "LANGUAGE") each. A
# Chinese desktop takes the Chinese forms of the ideographs, an English one sorts the fonts
# for each script by a language written in it.
LANGUAGES = {
    "cjk_chinese_desktop": "zh-cn",
    "cjk_english_desktop": "en",
    "thai_english_desktop": "en",
}
TEXTS += [
    ("cjk_chinese_desktop", "mono", 14, 0, "auto", "\u738B\u5C0F\u660E\u7684\u623F\u95F4 \u3055\u304F\u3089"),
    ("cjk_english_desktop", "mono", 14, 0, "auto", "\u738B\u5C0F\u660E\u7684\u623F\u95F4 \u3055\u304F\u3089"),
    ("thai_english_desktop", "sans", 13, 0, "ltr", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 abc"),
]

# The drawn-pixels test's texts: every text of the table (each once), and the scripts whose
# glyphs reach far above or below their line or stack marks: Khmer's subscripts and marks above,
# Tibetan stacks, Myanmar, Vietnamese capitals with two marks, Thai tone marks over upper
# vowels; digits between Devanagari words; a character no font has (Pango's hex box).
DRAWN = [(name, text) for name, face, pixels, tracking, direction, text in TEXTS
         if name not in LANGUAGES and not name.endswith(("_sans", "_spaced"))
         and not name.startswith("hex_box")]
DRAWN += [
    ("khmer_words", "\u1781\u17D2\u1789\u17BB\u17C6\u179F\u17D2\u179A\u17A1\u17B6\u1789\u17CB"),
    ("khmer_marks", "\u1789\u17C9\u17B6\u17C6 \u17B6\u17C6 \u17C6 \u17D2\u1789 \u17CB"),
    ("tibetan", "\u0F56\u0F66\u0F92\u0FB2\u0F74\u0F56\u0F66\u0F0B\u0F66\u0F90\u0FB1\u0F7A\u0F66\u0F0B"
                "\u0F67\u0FA8\u0FB1\u0F7C"),
    ("myanmar_medials", "\u1019\u103C\u1014\u103A\u1019\u102C \u1000\u103B\u1031\u102C\u1004\u103A\u1038"),
    ("vietnamese_capitals", "TI\u1EBENG VI\u1EC6T \u1EA4 \u1EC4 \u1EDE \u1EB6"),
    ("thai_tone_marks", "\u0E19\u0E49\u0E33 \u0E17\u0E35\u0E48 \u0E1B\u0E35\u0E48 \u0E0A\u0E37\u0E48\u0E2D"),
    ("devanagari_digits", "\u0915\u0940\u092E\u0924 250 \u0930\u0941\u092A\u092F\u0947"),
    ("no_font", "x \U00010570 \U00018B00 y"),
    # Hex boxes after an ideograph, their frames between pixels, in the bold headline, and in a
    # label large enough for a frame two pixels thick and digits the fonts' rules hint.
    ("hex_boxes", "x  \U0002A6A5 \U0001E290 y",
     ["field", "label", "note", "headline", "large_label"]),
    ("hex_box_after_ideograph", "\u4E2D\U0002A6A5x", ["field", "label", "note", "headline"]),
]

# Texts wrapped as the description wraps them (WRAPPED_IN of PLACES: its face, size and the
# text view's width), set in the table line by line and drawn there: NAME, TEXT. A word longer
# than the line, broken inside with a hyphen (U+2010 where the font has it); soft hyphens, shown
# only where the line breaks at one; a no-break space holding its words on one line. Runs of
# kana that no line holds, broken with no hyphen; a word of two scripts, whose hyphen comes
# after its last item alone; a word in a font without U+2010, whose hyphen is "-"; a line broken
# before a no-break space that carries a mark, which shows no hyphen. White space where a line
# breaks: a no-break space or an en space after a broken word, hanging after its line; spaces of
# several kinds at a break, of which only the last hangs; a run of spaces that does not fit,
# broken between them.
WRAPPED = [
    ("long_word", "Rechtsschutzversicherungsgesellschaften"),
    ("soft_hyphen", "a\u00ADbc defghijklmnopq\u00ADrstuvw"),
    ("no_break_space", "abcdefghij klmn\u00A0opqrs tu"),
    ("kana_broken", "\u30B2\u30FC\u30E0\u304C\u843D\u3061\u305F(\u304E\u3083" + "\u3041" * 11 + ")("
                    "\u30AE\u30E3" + "\u30A1" * 11 + ")"),
    ("two_scripts_broken", "\u0441\u043E\u0445\u0440\u0430\u043D\u0435\u043D\u0438\u0435_GameSave_2024.dat"),
    ("sinhala_broken", "\u0DC3\u0DD2\u0D82\u0DC4\u0DBD\u0DB7\u0DCF\u0DC2\u0DCF\u0DC0\u0DD9\u0DB1\u0DCA"
                       "\u0DBD\u0DD2\u0DBA\u0DB1\u0DBD\u0DAF\u0DD3"),
    ("broken_before_space", "Aussprachezeichen\u00A0\u0301 fehlt"),
    ("no_break_space_broken", "Verbindungsfehler\u00A0502"),
    ("en_space_broken", "Verbindungsfehler\u2002502"),
    ("spaces_at_break", "abcdefghijklm   nopq \u2002 rs\u3000tu\u00A0 vw"),
    ("spaces_broken", "abcdefghijklmnop   qr"),
]
WRAPPED_IN = "description"
DRAWN += [(name, text, [WRAPPED_IN]) for name, text in WRAPPED]

# The description, a text view this many pixels wide: its layout wraps a pixel short of that,
# which the view keeps for the caret at a line's end, and stacks its lines one under the other,
# each as tall as the fonts on it.
DESCRIPTION_WIDTH = 144

# Descriptions of three rows and more, whose rows the GTK tool (gtk_field_reference.py) also
# measures in a text view: Latin, a row of words exactly as wide as the view (which breaks),
# the scripts whose fonts stand taller than Latin's (Thai with its marks, Myanmar, Tibetan
# stacks), Vietnamese capitals with two marks, paragraphs that begin with an ideograph, whose
# Thai and Tibetan stand raised to the ideographs' baseline (rows between pixels), and rows of
# several scripts with a line break, an empty line, digits in another font between Devanagari
# words and a last line break. Paragraphs read right to left, which stand at the right edge of
# the view's layout: Hebrew, Arabic, Syriac, Thaana and Persian, one with Latin and digits
# inside, before a paragraph read left to right with Hebrew inside. Tabs, which advance to the
# next tab stop from their line's start: several on a row, one that ends a row or a paragraph,
# in a paragraph read right to left, and after Hebrew, which a line may not break after (in a
# word broken between its letters too). A paragraph read right to left whose last character,
# in another font, stands leftmost. Rows whose last
# character is a space before a line break, two spaces where a line wraps, an empty row, a word
# broken with a hyphen, one broken inside a letter with its mark and after soft hyphens.
ROW_TEXTS = [
    ("rows_latin", "Tell us what happened when the round ended: the screen went dark."),
    ("rows_full_width", "dark screen flicks twice"),
    ("rows_thai", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E07\u0E48\u0E32\u0E22"
                  "\u0E19\u0E34\u0E14\u0E40\u0E14\u0E35\u0E22\u0E27 \u0E19\u0E49\u0E33 "
                  "\u0E17\u0E35\u0E48 \u0E1B\u0E35\u0E48 \u0E0A\u0E37\u0E48\u0E2D "
                  "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E07\u0E48\u0E32\u0E22"
                  "\u0E19\u0E34\u0E14\u0E40\u0E14\u0E35\u0E22\u0E27 \u0E19\u0E49\u0E33"),
    ("rows_myanmar", " ".join(["\u1019\u103C\u1014\u103A\u1019\u102C "
                               "\u1000\u103B\u1031\u102C\u1004\u103A\u1038"] * 4)),
    ("rows_tibetan", "\u0F0B".join(["\u0F56\u0F66\u0F92\u0FB2\u0F74\u0F56\u0F66",
                                     "\u0F66\u0F90\u0FB1\u0F7A\u0F66",
                                     "\u0F67\u0FA8\u0FB1\u0F7C"] * 5)),
    ("rows_vietnamese", "TI\u1EBENG VI\u1EC6T \u1EA4 \u1EC4 \u1EDE \u1EB6 Ti\u1EBFng "
                        "Vi\u1EC7t r\u1EA5t hay"),
    ("rows_raised", "\u738B \u0E20\u0E32\u0E29\u0E32 abc \u738B \u0E20\u0E32\u0E29\u0E32 abc "
                    "\u738B \u0E20\u0E32\u0E29\u0E32\n\u738B \u0F56\u0F66\u0F92\u0FB2\u0F74\u0F56\nabc"),
    ("rows_mixed", "abc \u0E20\u0E32\u0E29\u0E32 \u1019\u103C\u1014\u103A\u1019\u102C "
                   "\u0F56\u0F66\u0F92\u0FB2\u0F74\u0F56 xyz\n\n"
                   "\u0915\u0940\u092E\u0924 250 \u0930\u0941\u092A\u092F\u0947\n"),
    ("rows_hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, \u05D4\u05DE\u05E9\u05D7\u05E7 \u05E0\u05E2\u05E6\u05E8 "
                    "\u05DB\u05E9\u05D4\u05E1\u05D9\u05D1\u05D5\u05D1 \u05D4\u05E1\u05EA\u05D9\u05D9\u05DD \u05D5\u05D4\u05DE\u05E1\u05DA "
                    "\u05D4\u05D7\u05E9\u05D9\u05DA."),
    ("rows_arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\u060C \u062A\u0648\u0642\u0641\u062A "
                    "\u0627\u0644\u0644\u0639\u0628\u0629 \u0639\u0646\u062F\u0645\u0627 \u0627\u0646\u062A\u0647\u062A "
                    "\u0627\u0644\u062C\u0648\u0644\u0629."),
    ("rows_syriac", " ".join(["\u072B\u0720\u0721\u0710 \u0725\u0720\u0721\u0710"] * 3)),
    ("rows_thaana", " ".join(["\u0790\u07A6\u078D\u07A7\u0789\u07B0 \u078B\u07AA\u0782\u07A8\u0794\u07AC"] * 3)),
    ("rows_persian", "\u0633\u0644\u0627\u0645 \u062F\u0646\u06CC\u0627\u060C \u0628\u0627\u0632\u06CC \u0648\u0642\u062A\u06CC "
                     "\u062F\u0648\u0631 \u062A\u0645\u0627\u0645 \u0634\u062F \u0645\u062A\u0648\u0642\u0641 \u0634\u062F."),
    ("rows_directions", "\u05E9\u05DC\u05D5\u05DD abc 123 \u05E2\u05D5\u05DC\u05DD\nabc \u05E9\u05DC\u05D5\u05DD def\n"),
    ("rows_tabs", "a\tb\tc\nabcdefg\tb abcdefgh\tb\nabcdefghijklmnop\tb a\t\t\tb"),
    ("rows_tabs_directions", "\u05E9\u05DC\u05D5\u05DD\t\u05E2\u05D5\u05DC\u05DD\tabc\nabc\t\u05E9\u05DC\u05D5\u05DD\tdef"),
    ("rows_tab_ends", "abc\t\n\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD.\n\u05D0\u05D1\t\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8"
                      "\u05D9\u05DB\u05DC\u05DE\u05E0\u05E1\u05E2\u05E4\u05E6\u05E7\u05E8\u05E9\u05EA\nxy\t"),
    ("rows_line_ends", "one two three four five six  seven \n\nRechtsschutzversicherungsgesellschaften\n"),
    ("rows_broken_clusters", "abcdefghijklmnoo\u0308pqrstuvwxyz a\u00ADbcdefghijklmnop\u00ADqrstuvw"),
]
DRAWN += [(name, text, ["description"]) for name, text in ROW_TEXTS]

# Where the menus draw their texts in the system font, as the drawn-pixels test shows them:
# FACE, PIXELS, TRACKING, DIRECTION as in TEXTS, and WIDTH, that of the text view it is drawn
# in (a multi-line field's), or None; the headline is the account sheet's bold headline, the
# large label a label at 37 pixels. A text of DRAWN is drawn in DRAWN_IN unless it names its
# places; one in a text view is drawn whole, its lines as its layout stacks them.
PLACES = [
    ("field", "mono", 14, 0, "auto", None),
    ("label", "sans", 13, 1.1, "ltr", None),
    ("note", "sans", 12, 0.6, "ltr", None),
    ("headline", "bold", 15, 0.6, "ltr", None),
    ("large_label", "sans", 37, 1.1, "ltr", None),
    ("description", "mono", 14, 0, "auto", DESCRIPTION_WIDTH),
]
# The pixel a text view keeps for the caret at a line's end: its layout wraps that much short.
TEXT_VIEW_CARET_ROOM = 1
DRAWN_IN = ["field", "label", "note"]

# The menus' bright text colour, which the test's texts are drawn in.
HUD = (0.8, 0.9, 1.0)

vp = ctypes.c_void_p


class GlyphInfo(ctypes.Structure):
    _fields_ = [("glyph", ctypes.c_uint32), ("width", ctypes.c_int32),
                ("x_offset", ctypes.c_int32), ("y_offset", ctypes.c_int32),
                ("attr", ctypes.c_uint32)]


class GlyphString(ctypes.Structure):
    _fields_ = [("num_glyphs", ctypes.c_int), ("glyphs", ctypes.POINTER(GlyphInfo)),
                ("log_clusters", ctypes.POINTER(ctypes.c_int)), ("space", ctypes.c_int)]


class Analysis(ctypes.Structure):
    _fields_ = [("shape_engine", vp), ("lang_engine", vp), ("font", vp),
                ("level", ctypes.c_uint8), ("gravity", ctypes.c_uint8),
                ("flags", ctypes.c_uint8), ("script", ctypes.c_uint8),
                ("language", vp), ("extra_attrs", vp)]


class Item(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_int), ("length", ctypes.c_int),
                ("num_chars", ctypes.c_int), ("analysis", Analysis)]


class GlyphItem(ctypes.Structure):
    _fields_ = [("item", ctypes.POINTER(Item)), ("glyphs", ctypes.POINTER(GlyphString)),
                ("y_offset", ctypes.c_int), ("start_x_offset", ctypes.c_int),
                ("end_x_offset", ctypes.c_int)]


class LayoutLine(ctypes.Structure):
    _fields_ = [("layout", vp), ("start_index", ctypes.c_int), ("length", ctypes.c_int),
                ("runs", vp)]


class Rectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int),
                ("width", ctypes.c_int), ("height", ctypes.c_int)]


def load():
    libs = {name: ctypes.CDLL(path) for name, path in [
        ("pango", "libpango-1.0.so.0"), ("pangocairo", "libpangocairo-1.0.so.0"),
        ("pangoft2", "libpangoft2-1.0.so.0"), ("fontconfig", "libfontconfig.so.1"),
        ("cairo", "libcairo.so.2"), ("gobject", "libgobject-2.0.so.0")]}
    c_int, c_double, c_char_p = ctypes.c_int, ctypes.c_double, ctypes.c_char_p
    signatures = [
        ("cairo", "cairo_image_surface_create", vp, [c_int, c_int, c_int]),
        ("cairo", "cairo_create", vp, [vp]),
        ("pangocairo", "pango_cairo_create_layout", vp, [vp]),
        ("pango", "pango_layout_get_context", vp, [vp]),
        ("pango", "pango_language_from_string", vp, [c_char_p]),
        ("pango", "pango_context_set_language", None, [vp, vp]),
        ("pango", "pango_context_set_base_dir", None, [vp, c_int]),
        ("pango", "pango_layout_context_changed", None, [vp]),
        ("pango", "pango_layout_set_auto_dir", None, [vp, c_int]),
        ("pango", "pango_font_description_from_string", vp, [c_char_p]),
        ("pango", "pango_font_description_set_absolute_size", None, [vp, c_double]),
        ("pango", "pango_layout_set_font_description", None, [vp, vp]),
        ("pango", "pango_layout_set_text", None, [vp, c_char_p, c_int]),
        ("pango", "pango_attr_list_new", vp, []),
        ("pango", "pango_attr_letter_spacing_new", vp, [c_int]),
        ("pango", "pango_attr_list_insert", None, [vp, vp]),
        ("pango", "pango_layout_set_attributes", None, [vp, vp]),
        ("pango", "pango_layout_get_iter", vp, [vp]),
        ("pango", "pango_layout_iter_get_run_readonly", ctypes.POINTER(GlyphItem), [vp]),
        ("pango", "pango_layout_iter_next_run", c_int, [vp]),
        ("pango", "pango_layout_iter_get_run_extents", None,
         [vp, ctypes.POINTER(Rectangle), ctypes.POINTER(Rectangle)]),
        ("pango", "pango_layout_iter_free", None, [vp]),
        ("pango", "pango_version_string", c_char_p, []),
        ("pango", "pango_layout_get_cursor_pos", None,
         [vp, c_int, ctypes.POINTER(Rectangle), ctypes.POINTER(Rectangle)]),
        ("pango", "pango_layout_get_log_attrs_readonly", ctypes.POINTER(ctypes.c_uint32),
         [vp, ctypes.POINTER(c_int)]),

        ("cairo", "cairo_font_options_create", vp, []),
        ("cairo", "cairo_font_options_set_antialias", None, [vp, c_int]),
        ("cairo", "cairo_font_options_set_hint_style", None, [vp, c_int]),
        ("cairo", "cairo_font_options_set_hint_metrics", None, [vp, c_int]),
        ("cairo", "cairo_set_source_rgba", None, [vp, c_double, c_double, c_double, c_double]),
        ("cairo", "cairo_set_source_surface", None, [vp, vp, c_double, c_double]),
        ("cairo", "cairo_set_operator", None, [vp, c_int]),
        ("cairo", "cairo_rectangle", None, [vp, c_double, c_double, c_double, c_double]),
        ("cairo", "cairo_fill", None, [vp]),
        ("cairo", "cairo_move_to", None, [vp, c_double, c_double]),
        ("cairo", "cairo_surface_flush", None, [vp]),
        ("cairo", "cairo_image_surface_get_data", vp, [vp]),
        ("cairo", "cairo_image_surface_get_stride", c_int, [vp]),
        ("cairo", "cairo_surface_write_to_png", c_int, [vp, c_char_p]),
        ("cairo", "cairo_destroy", None, [vp]),
        ("cairo", "cairo_surface_destroy", None, [vp]),
        ("pangocairo", "pango_cairo_context_set_font_options", None, [vp, vp]),
        ("pangocairo", "pango_cairo_show_layout_line", None, [vp, vp]),
        ("pangocairo", "pango_cairo_show_layout", None, [vp, vp]),
        ("pango", "pango_layout_iter_get_line_yrange", None,
         [vp, ctypes.POINTER(c_int), ctypes.POINTER(c_int)]),
        ("pango", "pango_layout_iter_get_index", c_int, [vp]),
        ("cairo", "cairo_image_surface_get_width", c_int, [vp]),
        ("cairo", "cairo_image_surface_get_height", c_int, [vp]),
        ("pango", "pango_layout_set_width", None, [vp, c_int]),
        ("pango", "pango_layout_set_wrap", None, [vp, c_int]),
        ("pango", "pango_layout_iter_get_line_readonly", vp, [vp]),
        ("pango", "pango_layout_iter_get_baseline", c_int, [vp]),
        ("pango", "pango_layout_iter_get_line_extents", None,
         [vp, ctypes.POINTER(Rectangle), ctypes.POINTER(Rectangle)]),
        ("pango", "pango_layout_iter_next_line", c_int, [vp]),
        ("pango", "pango_layout_get_extents", None,
         [vp, ctypes.POINTER(Rectangle), ctypes.POINTER(Rectangle)]),
        ("pango", "pango_layout_get_pixel_extents", None,
         [vp, ctypes.POINTER(Rectangle), ctypes.POINTER(Rectangle)]),
        ("pangoft2", "pango_fc_font_get_pattern", vp, [vp]),
        ("fontconfig", "FcPatternGetString", c_int, [vp, c_char_p, c_int, ctypes.POINTER(c_char_p)]),
        ("fontconfig", "FcPatternGetInteger", c_int, [vp, c_char_p, c_int, ctypes.POINTER(c_int)]),
        ("gobject", "g_object_unref", None, [vp]),
    ]
    for lib, name, restype, argtypes in signatures:
        function = getattr(libs[lib], name)
        function.restype = restype
        function.argtypes = argtypes
    return libs


PANGO_SCALE = 1024
PANGO_DIRECTION_LTR = 0


CAIRO_ANTIALIAS_GRAY = 2
CAIRO_HINT_STYLE_SLIGHT = 2
CAIRO_HINT_METRICS_ON = 2
CAIRO_OPERATOR_SOURCE = 1
PANGO_WRAP_WORD_CHAR = 2


def make_layout(libs, language, face, pixels, tracking, direction, text, context=None,
                width=None):
    """A layout of `text`; on `context` (a cairo context to draw with) where given, with the
    desktop's font options: greyscale antialiasing, slight hinting, metrics hinted; wrapped
    at `width` pixels, breaking inside a word that is longer, where given (a text view's)."""
    pango, pangocairo, cairo = libs["pango"], libs["pangocairo"], libs["cairo"]
    if context is None:
        surface = cairo.cairo_image_surface_create(0, 8, 8)
        context = cairo.cairo_create(surface)
    layout = pangocairo.pango_cairo_create_layout(context)
    pango_context = pango.pango_layout_get_context(layout)
    options = cairo.cairo_font_options_create()
    cairo.cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY)
    cairo.cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT)
    cairo.cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON)
    pangocairo.pango_cairo_context_set_font_options(pango_context, options)
    pango.pango_context_set_language(pango_context,
                                     pango.pango_language_from_string(language.encode()))
    if direction == "ltr":
        pango.pango_context_set_base_dir(pango_context, PANGO_DIRECTION_LTR)
        pango.pango_layout_set_auto_dir(layout, 0)
    pango.pango_layout_context_changed(layout)
    description = pango.pango_font_description_from_string(FACES[face].encode())
    pango.pango_font_description_set_absolute_size(description, pixels * PANGO_SCALE)
    pango.pango_layout_set_font_description(layout, description)
    encoded = text.encode()
    pango.pango_layout_set_text(layout, encoded, len(encoded))
    if width is not None:
        pango.pango_layout_set_width(layout, int(width * PANGO_SCALE))
        pango.pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR)
    if tracking:
        attributes = pango.pango_attr_list_new()
        pango.pango_attr_list_insert(
            attributes, pango.pango_attr_letter_spacing_new(round(tracking * PANGO_SCALE)))
        pango.pango_layout_set_attributes(layout, attributes)
    return layout


def glyph_runs(libs, layout):
    """The runs Pango set the layout's text in, line by line: (START, RUNS) a line, START the
    byte offset where its text starts and RUNS as they are seen: (font file, face index, level,
    glyphs), each glyph (id, x, y, cluster) with x from the line's left end and y down from the
    baseline, in pixels, and the cluster as a byte offset into the text's UTF-8."""
    pango, pangoft2, fontconfig = libs["pango"], libs["pangoft2"], libs["fontconfig"]
    lines = []
    iterator = pango.pango_layout_get_iter(layout)
    more = True
    while more:
        line = ctypes.cast(pango.pango_layout_iter_get_line_readonly(iterator),
                           ctypes.POINTER(LayoutLine)).contents
        ink, logical = Rectangle(), Rectangle()
        pango.pango_layout_iter_get_line_extents(iterator, ctypes.byref(ink), ctypes.byref(logical))
        left = logical.x
        runs = []
        # Each line's runs end with a position of no run.
        while True:
            run = pango.pango_layout_iter_get_run_readonly(iterator)
            if run:
                item = run.contents.item.contents
                glyphs = run.contents.glyphs.contents
                pattern = pangoft2.pango_fc_font_get_pattern(item.analysis.font)
                path = ctypes.c_char_p()
                index = ctypes.c_int()
                fontconfig.FcPatternGetString(pattern, b"file", 0, ctypes.byref(path))
                fontconfig.FcPatternGetInteger(pattern, b"index", 0, ctypes.byref(index))
                pango.pango_layout_iter_get_run_extents(iterator, ctypes.byref(ink),
                                                        ctypes.byref(logical))
                x = logical.x - left
                placed = []
                for g in range(glyphs.num_glyphs):
                    info = glyphs.glyphs[g]
                    # The run's own shift off the line's baseline (up) counts in each glyph's y.
                    placed.append((info.glyph, (x + info.x_offset) / PANGO_SCALE,
                                   (info.y_offset - run.contents.y_offset) / PANGO_SCALE,
                                   item.offset + glyphs.log_clusters[g]))
                    x += info.width
                runs.append((os.path.basename(path.value.decode()), index.value,
                             item.analysis.level, placed))
            more = bool(pango.pango_layout_iter_next_run(iterator))
            if not run or not more:
                break
        lines.append((line.start_index, runs))
    pango.pango_layout_iter_free(iterator)
    return lines


def cursor_offsets(libs, layout, text):
    """The byte offsets where a caret may stand: Pango's cursor positions."""
    count = ctypes.c_int()
    attributes = libs["pango"].pango_layout_get_log_attrs_readonly(layout, ctypes.byref(count))
    offsets, at = [], 0
    for i in range(count.value):
        # PangoLogAttr's fifth bit: is_cursor_position.
        if attributes[i] & (1 << 4):
            offsets.append(at)
        if i < len(text):
            at += len(text[i].encode())
    return offsets


def carets(libs, layout, text):
    """At each cursor position, the x of the caret Pango draws there (strong) and of the one
    where text of the other direction would go (weak), in pixels."""
    out = []
    for offset in cursor_offsets(libs, layout, text):
        strong, weak = Rectangle(), Rectangle()
        libs["pango"].pango_layout_get_cursor_pos(layout, offset, ctypes.byref(strong), ctypes.byref(weak))
        out.append((offset, strong.x / PANGO_SCALE, weak.x / PANGO_SCALE))
    return out


def escape(text):
    """A text for a cell: \\ \\t \\n as escapes, and every character beyond ASCII printable as
    \\uXXXX (\\UXXXXXXXX), so that a diff shows which character it is."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif 0x20 <= ord(ch) < 0x7F:
            out.append(ch)
        elif ord(ch) <= 0xFFFF:
            out.append("\\u%04X" % ord(ch))
        else:
            out.append("\\U%08X" % ord(ch))
    return "".join(out)


def number(value):
    return ("%.3f" % value).rstrip("0").rstrip(".") if value else "0"


def table(libs, language):
    version = libs["pango"].pango_version_string().decode()
    lines = [
        "# The glyphs Pango %s set for each text, as pango_glyph_runs.py measured them, in the" % version,
        "# language \"%s\". The tool writes this file and the menus' tests read it. A line a" % language,
        "# text, then a line for each run it was set in, as the runs are seen, its columns apart",
        "# by tabs:",
        "#",
        "#   line   NAME  FACE  PIXELS  TRACKING  DIRECTION  TEXT  [LANGUAGE]",
        "#   run    NAME  FILE  INDEX  LEVEL  GLYPHS",
        "#   carets NAME  CARETS      (a text of DIRECTION auto without tracking: a field's)",
        "#",
        "# and a text wrapped as a multi-line field wraps it, then for each of its lines a line",
        "# saying where it starts and a line for each run the line was set in:",
        "#",
        "#   wrapped NAME  FACE  PIXELS  TRACKING  DIRECTION  WIDTH  TEXT",
        "#   row     NAME  START",
        "#   run     NAME  FILE  INDEX  LEVEL  GLYPHS",
        "#",
        "# FACE: sans, mono or bold (%s)." % "; ".join("%s is \"%s\"" % f for f in FACES.items()),
        "# PIXELS: the em; TRACKING: pixels between characters; DIRECTION: auto (the direction of",
        "# the first letter that has one) or ltr; LANGUAGE: the desktop's, where it is not the",
        "# table's. FILE and INDEX: the font file (its name) and the",
        "# face in it; LEVEL: the bidirectional embedding level. GLYPHS: ID@X/CLUSTER each, or",
        "# ID@X,Y/CLUSTER where it stands off the baseline: X from the line's left end and Y down",
        "# from the baseline in pixels, CLUSTER a byte offset into the text's UTF-8. In a text,",
        "# \\\\ is a backslash and \\uXXXX (\\UXXXXXXXX) a character beyond printable ASCII.",
        "# CARETS: OFFSET@X at each place a caret may stand (a byte offset), X the caret's, or",
        "# OFFSET@STRONG,WEAK where a second caret stands for text read the other way.",
        "# WIDTH: the text view's, whose lines wrap a pixel short of it (it keeps that pixel for",
        "# the caret); START: a byte offset into the text.",
        "language\t%s" % language,
    ]

    def runs(name, runs):
        for path, index, level, glyphs in runs:
            cells = []
            for glyph, x, y, cluster in glyphs:
                at = number(x) if not y else "%s,%s" % (number(x), number(y))
                cells.append("%d@%s/%d" % (glyph, at, cluster))
            lines.append("\t".join(["run", name, path, str(index), str(level), " ".join(cells)]))

    for name, face, pixels, tracking, direction, text in TEXTS:
        own = LANGUAGES.get(name)
        lines.append("\t".join(["line", name, face, number(pixels), number(tracking), direction,
                                escape(text)] + ([own] if own else [])))
        layout = make_layout(libs, own or language, face, pixels, tracking, direction, text)
        (_, line), = glyph_runs(libs, layout)
        runs(name, line)
        # A field's text: where its carets stand.
        if direction == "auto" and not tracking:
            lines.append("\t".join(["carets", name, " ".join(
                "%d@%s" % (offset, number(strong)) if strong == weak else
                "%d@%s,%s" % (offset, number(strong), number(weak))
                for offset, strong, weak in carets(libs, layout, text))]))
        libs["gobject"].g_object_unref(layout)
    place = next(p for p in PLACES if p[0] == WRAPPED_IN)
    _, face, pixels, tracking, direction, width = place
    for name, text in WRAPPED:
        lines.append("\t".join(["wrapped", name, face, number(pixels), number(tracking), direction,
                                number(width), escape(text)]))
        layout = make_layout(libs, language, face, pixels, tracking, direction, text,
                             width=width - TEXT_VIEW_CARET_ROOM)
        for start, line in glyph_runs(libs, layout):
            lines.append("\t".join(["row", name, str(start)]))
            runs(name, line)
        libs["gobject"].g_object_unref(layout)
    return "\n".join(lines) + "\n"


def ink_box(libs, surface, width, height):
    """The box of the pixels with ink in an ARGB surface: (left, top, right, bottom), right and
    bottom past the last; None when there is none."""
    cairo = libs["cairo"]
    cairo.cairo_surface_flush(surface)
    stride = cairo.cairo_image_surface_get_stride(surface)
    data = ctypes.string_at(cairo.cairo_image_surface_get_data(surface), stride * height)
    # Little-endian ARGB32: alpha is each pixel's fourth byte.
    rows = [y for y in range(height) if any(data[y * stride + 3:y * stride + 4 * width:4])]
    if not rows:
        return None
    columns = [any(data[y * stride + 4 * x + 3] for y in rows) for x in range(width)]
    left = columns.index(True)
    right = width - columns[::-1].index(True)
    return left, rows[0], right, rows[-1] + 1


def drawn_layout(libs, face, pixels, direction, text, width):
    """The text as PangoCairo draws it in a text view `width` pixels wide, in the menus' bright
    colour on a clear surface: (surface, ink box, origin, rows), the origin the view's top left,
    and each line (start byte, top, height and baseline down from there, and where its text
    starts across), in pixels. As GTK's text view lays a text out: each paragraph a layout of
    its own, wrapped a pixel short of the view's width (the view keeps it for the caret), a line
    read right to left ending there, its lines as the layout stacks them, between pixels
    too where a run raised off its line's baseline makes a line so tall; each paragraph the
    whole pixel nearest its height below the one before."""
    pango, pangocairo, cairo = libs["pango"], libs["pangocairo"], libs["cairo"]
    wrap = width - TEXT_VIEW_CARET_ROOM
    paragraphs, at = [], 0
    for paragraph in text.split("\n"):
        paragraphs.append((at, paragraph))
        at += len(paragraph.encode()) + 1
    # Where each paragraph stands, its lines, and how far the ink of all reaches.
    tops, rows, top, reach = [], [], 0, 0
    for start, paragraph in paragraphs:
        layout = make_layout(libs, "c", face, pixels, 0, direction, paragraph, width=wrap)
        ink, logical = Rectangle(), Rectangle()
        pango.pango_layout_get_extents(layout, ctypes.byref(ink), ctypes.byref(logical))
        iterator = pango.pango_layout_get_iter(layout)
        while True:
            y0, y1 = ctypes.c_int(), ctypes.c_int()
            pango.pango_layout_iter_get_line_yrange(iterator, ctypes.byref(y0), ctypes.byref(y1))
            # The line's first byte (the iterator's index is its leftmost run's, which a line
            # read right to left ends with).
            line = ctypes.cast(pango.pango_layout_iter_get_line_readonly(iterator),
                               ctypes.POINTER(LayoutLine)).contents
            line_ink, line_logical = Rectangle(), Rectangle()
            pango.pango_layout_iter_get_line_extents(iterator, ctypes.byref(line_ink),
                                                     ctypes.byref(line_logical))
            rows.append((start + line.start_index,
                         top + y0.value / PANGO_SCALE, (y1.value - y0.value) / PANGO_SCALE,
                         top + pango.pango_layout_iter_get_baseline(iterator) / PANGO_SCALE,
                         line_logical.x / PANGO_SCALE))
            if not pango.pango_layout_iter_next_line(iterator):
                break
        pango.pango_layout_iter_free(iterator)
        libs["gobject"].g_object_unref(layout)
        tops.append(top)
        reach = max(reach, top + (ink.y + ink.height) // PANGO_SCALE + 1)
        # PANGO_PIXELS: the nearest whole pixel, a half up.
        top += (logical.height + PANGO_SCALE // 2) // PANGO_SCALE
    pad = 4 * pixels
    surface = cairo.cairo_image_surface_create(0, width + 2 * pad, max(reach, top) + 2 * pad)
    context = cairo.cairo_create(surface)
    origin = (pad, pad)
    cairo.cairo_set_source_rgba(context, HUD[0], HUD[1], HUD[2], 1)
    for (start, paragraph), paragraph_top in zip(paragraphs, tops):
        layout = make_layout(libs, "c", face, pixels, 0, direction, paragraph, context, wrap)
        cairo.cairo_move_to(context, origin[0], origin[1] + paragraph_top)
        pangocairo.pango_cairo_show_layout(context, layout)
        libs["gobject"].g_object_unref(layout)
    box = ink_box(libs, surface, cairo.cairo_image_surface_get_width(surface),
                  cairo.cairo_image_surface_get_height(surface))
    cairo.cairo_destroy(context)
    return surface, box, origin, rows


def fine(value):
    """Pixels to a ten-thousandth, as few decimals as it takes: a 1024th of a pixel apart."""
    return ("%.4f" % value).rstrip("0").rstrip(".") if value else "0"


def drawn_lines(libs, face, pixels, tracking, direction, text, width=None):
    """Each line of the text as PangoCairo draws it in the menus' bright colour on a clear
    surface: (surface, ink box, origin) with the origin the line's left end on its baseline."""
    pango, pangocairo, cairo = libs["pango"], libs["pangocairo"], libs["cairo"]
    ink, logical = Rectangle(), Rectangle()
    probe = make_layout(libs, "c", face, pixels, tracking, direction, text, width=width)
    pango.pango_layout_get_pixel_extents(probe, ctypes.byref(ink), ctypes.byref(logical))
    libs["gobject"].g_object_unref(probe)
    pad = 4 * pixels
    surface_width = max(ink.x + ink.width, logical.width) + 2 * pad
    surface_height = pad * 2 + max(logical.height, pixels * 2)
    lines = []
    at = 0
    while True:
        surface = cairo.cairo_image_surface_create(0, surface_width, surface_height)
        context = cairo.cairo_create(surface)
        layout = make_layout(libs, "c", face, pixels, tracking, direction, text, context, width)
        iterator = pango.pango_layout_get_iter(layout)
        for _ in range(at):
            pango.pango_layout_iter_next_line(iterator)
        line = pango.pango_layout_iter_get_line_readonly(iterator)
        baseline = pango.pango_layout_iter_get_baseline(iterator) // PANGO_SCALE
        more = pango.pango_layout_iter_next_line(iterator)
        pango.pango_layout_iter_free(iterator)
        origin = (pad, pad + baseline)
        cairo.cairo_set_source_rgba(context, HUD[0], HUD[1], HUD[2], 1)
        cairo.cairo_move_to(context, origin[0], origin[1])
        pangocairo.pango_cairo_show_layout_line(context, line)
        box = ink_box(libs, surface, surface_width, surface_height)
        if box:
            lines.append((surface, box, origin))
        libs["gobject"].g_object_unref(layout)
        cairo.cairo_destroy(context)
        at += 1
        if not more:
            break
    return lines


def write_drawn(libs, prefix):
    """The drawn texts: PREFIX.png holds every line's ink, and every text view's whole, cropped,
    one under the other at its left edge; PREFIX.tsv says which is where."""
    cairo = libs["cairo"]
    crops = []
    rows = {}
    for name, text, *places in DRAWN:
        for place, face, pixels, tracking, direction, width in PLACES:
            if place not in (places[0] if places else DRAWN_IN):
                continue
            if width is not None:
                surface, box, origin, lines = drawn_layout(libs, face, pixels, direction, text,
                                                           width)
                crops.append((name, place, None, surface, box, origin))
                rows.setdefault(name, []).extend(
                    "\t".join(["row", name, place, str(line[0])] + [fine(v) for v in line[1:]])
                    for line in lines)
                continue
            lines = drawn_lines(libs, face, pixels, tracking, direction, text, width)
            for at, (surface, box, origin) in enumerate(lines):
                crops.append((name, place, at, surface, box, origin))
    width = max(box[2] - box[0] for _, _, _, _, box, _ in crops)
    height = sum(box[3] - box[1] for _, _, _, _, box, _ in crops)
    sheet = cairo.cairo_image_surface_create(0, width, height)
    context = cairo.cairo_create(sheet)
    cairo.cairo_set_operator(context, CAIRO_OPERATOR_SOURCE)
    version = libs["pango"].pango_version_string().decode()
    lines = [
        "# The texts PangoCairo %s drew, as pango_glyph_runs.py measured them: each line's" % version,
        "# ink, cropped, is a row of the picture beside this file (.png), in the menus' bright",
        "# colour (%s) over nothing. A line a text, then a line for each place it is drawn in" % (
            ",".join(number(c) for c in HUD)),
        "# and each of its lines there, its columns apart by tabs:",
        "#",
        "#   text    NAME  TEXT",
        "#   drawn   NAME  PLACE  LINE  LEFT  TOP  WIDTH  HEIGHT  ROW",
        "#   layout  NAME  PLACE  LEFT  TOP  WIDTH  HEIGHT  ROW      (in a text view: all its lines)",
        "#   row     NAME  PLACE  START  TOP  HEIGHT  BASELINE  LEFT (each line of that layout)",
        "#   view    PLACE  WIDTH                                    (a text view's width)",
        "#",
        "# PLACE: %s." % "; ".join("%s is %s at %s pixels, %s between characters, direction %s%s" % (
            p[0], p[1], number(p[2]), number(p[3]), p[4],
            ", in a text view %s pixels wide (its layout wrapped at %s)" % (
                number(p[5]), number(p[5] - TEXT_VIEW_CARET_ROOM)) if p[5] else "")
            for p in PLACES),
        "# LINE: the line's number, the first 0. LEFT and TOP: the crop's top left from the",
        "# line's left end on its baseline, or a text view's from the view's top left; WIDTH and",
        "# HEIGHT its size; ROW: its top row in the picture, where it stands at the left edge.",
        "# START: the byte of the text a line starts at; TOP, HEIGHT and BASELINE: its top, its",
        "# height and its baseline down from the view's top, as GTK's text view stacks each",
        "# paragraph's layout, and LEFT where its text starts from the view's left (a line read",
        "# right to left ends at the layout's right edge), to a ten-thousandth. All in pixels.",
        "colour\t%s" % ",".join(number(c) for c in HUD),
    ] + ["view\t%s\t%s" % (p[0], number(p[5])) for p in PLACES if p[5]]
    row = 0
    drawn = {}
    for name, place, line, surface, (left, top, right, bottom), origin in crops:
        drawn.setdefault(name, []).append("\t".join(str(v) for v in (
            ["drawn", name, place, line] if line is not None else ["layout", name, place]) + [
            left - origin[0], top - origin[1], right - left, bottom - top, row]))
        cairo.cairo_set_source_surface(context, surface, -left, row - top)
        cairo.cairo_rectangle(context, 0, row, right - left, bottom - top)
        cairo.cairo_fill(context)
        row += bottom - top
        cairo.cairo_surface_destroy(surface)
    for name, text, *_ in DRAWN:
        lines.append("text\t%s\t%s" % (name, escape(text)))
        lines += drawn.get(name, [])
        lines += rows.get(name, [])
    cairo.cairo_surface_write_to_png(sheet, (prefix + ".png").encode())
    with open(prefix + ".tsv", "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--write-table", metavar="FILE",
                        help="write the table to FILE (the tests read it), else to stdout")
    parser.add_argument("--language", default="c",
                        help='the language the texts are set in, as the desktop takes it from '
                             'the environment ("c" where LANG is C.UTF-8, the tests\' own)')
    parser.add_argument("--write-drawn", metavar="PREFIX",
                        help="draw the drawn-pixels test's texts into PREFIX.png and say where "
                             "each is in PREFIX.tsv")
    parser.add_argument("--desktop-fonts", action="store_true",
                        help="set the texts on the fonts fontconfig finds here, not the tests' "
                             "own font set")
    args = parser.parse_args()
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import tests_font_set

    tests_font_set.pin_locale()
    if not args.desktop_fonts:
        # Read when fontconfig first starts, after the libraries load.
        os.environ["FONTCONFIG_FILE"] = tests_font_set.configuration()
    try:
        libs = load()
    except OSError as e:
        # Pango is not installed here: a test that runs the tool tells this apart.
        print("no Pango here: %s" % e, file=sys.stderr)
        sys.exit(77)
    if args.write_drawn:
        write_drawn(libs, args.write_drawn)
    written = table(libs, args.language)
    if args.write_table:
        with open(args.write_table, "w", encoding="utf-8") as out:
            out.write(written)
    else:
        sys.stdout.write(written)


if __name__ == "__main__":
    main()
