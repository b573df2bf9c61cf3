#include <atk/atk.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "App/Accessibility/AccessibleMirror.hpp"
#include "App/Menus/Fonts/FontTextMeasure.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"
#include "App/Menus/tests/FontTestSupport.hpp"

namespace rf::access {
namespace {

// What the mirror asked of the app; the window stands at (100, 50) on the screen.
struct RecordedActions final : AccessibleActions {
    std::vector<std::string> selections;
    bool takesSelections = true;

    bool click(const std::string&) override { return true; }
    int insertText(const std::string&, int at, std::string) override { return at; }
    bool deleteText(const std::string&, int, int) override { return false; }
    void focus(const std::string&) override {}
    void replaceText(const std::string&, std::string) override {}
    bool select(const std::string& control, int anchor, int caret, Selecting how) override {
        static constexpr const char* ways[] = {"caret", "replacing", "adding"};
        selections.push_back(control + " " + std::to_string(anchor) + " " + std::to_string(caret) +
                             " " + ways[static_cast<int>(how)]);
        return takesSelections;
    }
    bool deselect(const std::string& control) override {
        selections.push_back(control + " deselect");
        return takesSelections;
    }
    menus::Rect windowOnScreen() const override { return {100, 50, 640, 400}; }
};

// The byte offset of a character offset.
std::size_t byteAt(const std::string& text, glong offset) {
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), offset) - text.c_str());
}

// A field whose characters stand 8.5 points apart from x = 20.25 on a line 17 points high at
// y = 30.5, as the menus lay them out: a combining mark shares the box of what it marks.
Element fieldOf(const std::string& text, glong anchor, glong caret) {
    Element field;
    field.key = "name";
    field.role = Role::entry;
    field.name = "Name";
    field.control = "name";
    field.states = enabled | focusable | editable | singleLine | showing;
    field.text = text;
    field.selection = {byteAt(text, anchor), byteAt(text, caret)};
    field.bounds = {10, 25, 300, 28};
    float x = 20.25f;
    for (const char* p = text.c_str(); *p != 0; p = g_utf8_next_char(p)) {
        if (g_unichar_ismark(g_utf8_get_char(p)) && !field.characterBounds.empty()) {
            field.characterBounds.push_back(field.characterBounds.back());
            continue;
        }
        field.characterBounds.push_back({x, 30.5f, 8.5f, 17});
        x += 8.5f;
    }
    return field;
}

Element windowWith(Element field) {
    Element window;
    window.key = "window";
    window.role = Role::frame;
    window.name = "Rumblefield";
    window.states = enabled | showing;
    window.bounds = {0, 0, 640, 400};
    window.children.push_back(std::move(field));
    return window;
}

// The mirror of a window with one field, and what the field tells.
struct MirroredField {
    using Told = std::vector<std::string>;
    RecordedActions actions;
    Told told;
    // Last: its objects, and with them the handlers that write into `told`, go first.
    AccessibleMirror mirror{"Rumblefield", actions};

    explicit MirroredField(const Element& field) {
        mirror.update(windowWith(field));
        AtkObject* object = mirror.object("name");
        g_signal_connect(object, "text-remove",
                         G_CALLBACK(+[](AtkObject*, gint at, gint length, gchar* text, Told* log) {
                             log->push_back("remove " + std::to_string(at) + " " +
                                            std::to_string(length) + " " + text);
                         }),
                         &told);
        g_signal_connect(object, "text-insert",
                         G_CALLBACK(+[](AtkObject*, gint at, gint length, gchar* text, Told* log) {
                             log->push_back("insert " + std::to_string(at) + " " +
                                            std::to_string(length) + " " + text);
                         }),
                         &told);
        g_signal_connect(object, "text-caret-moved",
                         G_CALLBACK(+[](AtkObject*, gint at, Told* log) {
                             log->push_back("caret " + std::to_string(at));
                         }),
                         &told);
        g_signal_connect(object, "text-selection-changed",
                         G_CALLBACK(+[](AtkObject*, Told* log) { log->push_back("selection"); }),
                         &told);
    }

    AtkText* text() const { return ATK_TEXT(mirror.object("name")); }
    void update(const Element& field) { mirror.update(windowWith(field)); }
};

struct FieldChange {
    const char* what;
    std::string before;
    glong anchorBefore, caretBefore;
    std::string after;
    glong anchorAfter, caretAfter;
    std::vector<std::string> told;
};

// In the order a GTK entry tells them: what went, the selection, what came, the caret.
TEST(AccessibleField, TellsEachChangeAsAGtkEntryDoes) {
    const std::vector<FieldChange> changes{
        {"Left", "Reader", 6, 6, "Reader", 5, 5, {"caret 5"}},
        {"Home", "Reader", 6, 6, "Reader", 0, 0, {"caret 0"}},
        {"nothing moves", "Reader", 2, 2, "Reader", 2, 2, {}},
        {"Shift+End", "Reader", 0, 0, "Reader", 0, 6, {"selection", "caret 6"}},
        {"Shift+Left", "Reader", 0, 6, "Reader", 0, 5, {"selection", "caret 5"}},
        {"Shift+Home", "Reader", 4, 4, "Reader", 4, 0, {"selection", "caret 0"}},
        {"Right ends a selection at its caret", "Reader", 0, 4, "Reader", 4, 4, {"selection"}},
        {"a selection that stays", "Reader", 0, 3, "Reader", 0, 3, {}},
        {"typing at the end", "Reader", 6, 6, "Readerx", 7, 7, {"insert 6 1 x", "caret 7"}},
        {"typing in the middle", "Rader", 1, 1, "Reader", 2, 2, {"insert 1 1 e", "caret 2"}},
        {"typing over a selection",
         "café",
         0,
         4,
         "y",
         1,
         1,
         {"remove 0 4 café", "selection", "insert 0 1 y", "caret 1"}},
        {"Backspace", "yx", 1, 1, "x", 0, 0, {"remove 0 1 y", "caret 0"}},
        {"Delete: the caret stays", "abc", 1, 1, "ac", 1, 1, {"remove 1 1 b"}},
        {"Delete on a selection", "x", 0, 1, "", 0, 0, {"remove 0 1 x", "selection", "caret 0"}},
        {"all replaced, the caret where it was",
         "HOS",
         3,
         3,
         "Ann",
         3,
         3,
         {"remove 0 3 HOS", "insert 0 3 Ann"}},
        // Characters of more than one byte that share their first: whole characters, at a
        // character offset.
        {"é to è", "café", 4, 4, "cafè", 4, 4, {"remove 3 1 é", "insert 3 1 è"}},
        {"а to н", "Ана", 3, 3, "Анн", 3, 3, {"remove 2 1 а", "insert 2 1 н"}},
        {"н typed between а and а", "Ана", 2, 2, "Анна", 3, 3, {"insert 2 1 н", "caret 3"}},
        {"last of several bytes", "日本", 2, 2, "日", 1, 1, {"remove 1 1 本", "caret 1"}},
        // A combining mark is a character of its own to a reader; the caret passes over the
        // mark with the letter it marks.
        {"acute to grave",
         "e\u0301",
         2,
         2,
         "e\u0300",
         2,
         2,
         {"remove 1 1 \u0301", "insert 1 1 \u0300"}},
        {"a mark added", "ae", 2, 2, "ae\u0301", 3, 3, {"insert 2 1 \u0301", "caret 3"}},
        {"Left over a marked letter", "ae\u0301b", 3, 3, "ae\u0301b", 1, 1, {"caret 1"}},
        {"Shift+Right over a marked letter",
         "ae\u0301b",
         1,
         1,
         "ae\u0301b",
         1,
         3,
         {"selection", "caret 3"}},
    };
    for (const FieldChange& change : changes) {
        SCOPED_TRACE(change.what);
        MirroredField field(fieldOf(change.before, change.anchorBefore, change.caretBefore));
        EXPECT_TRUE(field.told.empty());
        field.update(fieldOf(change.after, change.anchorAfter, change.caretAfter));
        EXPECT_EQ(field.told, change.told);
        EXPECT_EQ(atk_text_get_caret_offset(field.text()), change.caretAfter);
    }
}

TEST(AccessibleField, ReadsItsCaretAndSelectionInCharacters) {
    // "Ана é!" with the selection from after "é" back to after "А".
    const std::string text = "Ана e\u0301!";
    MirroredField field(fieldOf(text, 6, 1));
    AtkText* t = field.text();
    EXPECT_EQ(atk_text_get_character_count(t), 7);
    EXPECT_EQ(atk_text_get_caret_offset(t), 1);
    EXPECT_EQ(atk_text_get_n_selections(t), 1);
    gint start = -1, end = -1;
    gchar* selected = atk_text_get_selection(t, 0, &start, &end);
    EXPECT_STREQ(selected, "на e\u0301");
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 6);
    g_free(selected);
    EXPECT_EQ(atk_text_get_selection(t, 1, &start, &end), nullptr);

    // No selection: the caret alone.
    field.update(fieldOf(text, 4, 4));
    EXPECT_EQ(atk_text_get_caret_offset(t), 4);
    EXPECT_EQ(atk_text_get_n_selections(t), 0);
    EXPECT_EQ(atk_text_get_selection(t, 0, &start, &end), nullptr);
}

TEST(AccessibleField, PutsTheCaretAndSelectionThroughTheApp) {
    MirroredField field(fieldOf("Ана e\u0301", 6, 6));
    AtkText* t = field.text();
    // Offsets go to the app in characters, as the reader gave them, with how the selection is
    // put: the app makes them bytes of the text as it stands when it puts them, and decides
    // there whether a selection stands to put one over or add one beside (the bridge's tests).
    // The caret goes to the end offset.
    EXPECT_TRUE(atk_text_set_caret_offset(t, 2));
    EXPECT_TRUE(atk_text_set_caret_offset(t, 99));
    EXPECT_TRUE(atk_text_set_selection(t, 0, 6, 1));
    EXPECT_FALSE(atk_text_set_selection(t, 1, 0, 1));
    EXPECT_TRUE(atk_text_add_selection(t, 0, 3));
    // Nothing selected: nothing to remove.
    EXPECT_FALSE(atk_text_remove_selection(t, 0));
    EXPECT_EQ(field.actions.selections,
              (std::vector<std::string>{"name 2 2 caret", "name 99 99 caret", "name 6 1 replacing",
                                        "name 0 3 adding"}));

    // With a selection: removing it leaves the caret where it stands when the app removes it.
    field.actions.selections.clear();
    field.update(fieldOf("Ана e\u0301", 1, 3));
    EXPECT_FALSE(atk_text_remove_selection(t, 1));
    EXPECT_TRUE(atk_text_remove_selection(t, 0));
    EXPECT_EQ(field.actions.selections, (std::vector<std::string>{"name deselect"}));

    // A field that does not take it says so; a disabled field is not asked.
    field.actions.takesSelections = false;
    EXPECT_FALSE(atk_text_set_caret_offset(t, 0));
    Element disabled = fieldOf("Ана", 3, 3);
    disabled.states &= ~enabled;
    field.update(disabled);
    field.actions.selections.clear();
    EXPECT_FALSE(atk_text_set_caret_offset(t, 0));
    EXPECT_TRUE(field.actions.selections.empty());
}

struct Box {
    gint x, y, width, height;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << ")";
}

Box characterBox(AtkText* text, gint offset, AtkCoordType coordinates) {
    Box b{-9, -9, -9, -9};
    atk_text_get_character_extents(text, offset, &b.x, &b.y, &b.width, &b.height, coordinates);
    return b;
}

Box rangeBox(AtkText* text, gint start, gint end, AtkCoordType coordinates) {
    AtkTextRectangle r{-9, -9, -9, -9};
    atk_text_get_range_extents(text, start, end, coordinates, &r);
    return {r.x, r.y, r.width, r.height};
}

TEST(AccessibleField, EveryCharacterHasItsBoxInTheWindowAndOnTheScreen) {
    // Boxes from x = 20.25, 8.5 wide: edges at 20.25, 28.75, 37.25, 45.75, 54.25, 62.75; the
    // mark shares the box of its "e".
    MirroredField field(fieldOf("Ана e\u0301!", 0, 0));
    AtkText* t = field.text();
    struct Case {
        const char* what;
        gint start, end;  // end < 0: one character's extents
        Box window;
    };
    const std::vector<Case> cases{
        {"the first character", 0, -1, {20, 31, 9, 17}},
        {"the second: edges rounded, so neighbours meet", 1, -1, {29, 31, 8, 17}},
        {"a letter with a mark", 4, -1, {54, 31, 9, 17}},
        {"its mark", 5, -1, {54, 31, 9, 17}},
        {"after the last: where the caret stands", 7, -1, {71, 31, 0, 17}},
        {"beyond the text: none", 8, -1, {0, 0, 0, 0}},
        // ATK's own answer, without asking the field.
        {"before the text: none", -1, -1, {-1, -1, -1, -1}},
        {"a word", 0, 3, {20, 31, 26, 17}},
        {"the marked letter", 4, 6, {54, 31, 9, 17}},
        {"a range past the end keeps to the text", 5, 40, {54, 31, 17, 17}},
        {"a range beyond the text: none", 7, 9, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool found = c.window.height > 0;
        const Box screen{c.window.x + 100, c.window.y + 50, c.window.width, c.window.height};
        if (c.end < 0) {
            EXPECT_EQ(characterBox(t, c.start, ATK_XY_WINDOW), c.window);
            EXPECT_EQ(characterBox(t, c.start, ATK_XY_SCREEN), found ? screen : c.window);
        } else {
            EXPECT_EQ(rangeBox(t, c.start, c.end, ATK_XY_WINDOW), c.window);
            EXPECT_EQ(rangeBox(t, c.start, c.end, ATK_XY_SCREEN), found ? screen : c.window);
        }
    }
}

// A text of a label's role holding `text`, its characters where `fieldOf` puts a field's.
Element labelOf(const std::string& text) {
    Element label = fieldOf(text, 0, 0);
    label.key = "label";
    label.role = Role::label;
    label.control.clear();
    label.states = enabled | showing;
    return label;
}

// A label's character, and a note's, is given a reader as GTK's label gives it: the least box
// of whole points that holds it, from its leading edge rounded down to its trailing edge rounded
// up in the direction it is read (so one read right to left keeps inside its edges), the end of
// the text where its row ends; a field's has its edges rounded.
TEST(AccessibleLabel, ACharactersBoxRoundsAsAGtkLabelsDoes) {
    // Boxes from x = 20.25, 8.5 wide, on a line 17 points high at y = 30.5; the Hebrew letter
    // is read right to left.
    Element label = labelOf("ab\u05E9");
    label.rightToLeft = {false, false, true};
    Element field = fieldOf("ab\u05E9", 0, 0);
    field.key = "field";
    struct Case {
        const char* what;
        gint offset;
        Box label;
        Box field;
    };
    const std::vector<Case> cases{
        {"left to right", 0, {20, 30, 9, 18}, {20, 31, 9, 17}},
        {"both edges inside pixels", 1, {28, 30, 10, 18}, {29, 31, 8, 17}},
        {"right to left", 2, {38, 30, 7, 18}, {37, 31, 9, 17}},
        {"the end of the text", 3, {45, 30, 1, 18}, {46, 31, 0, 17}},
    };
    RecordedActions actions;
    AccessibleMirror mirror{"Rumblefield", actions};
    Element window = windowWith(label);
    window.children.push_back(field);
    mirror.update(window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(characterBox(ATK_TEXT(mirror.object("label")), c.offset, ATK_XY_WINDOW), c.label);
        EXPECT_EQ(characterBox(ATK_TEXT(mirror.object("field")), c.offset, ATK_XY_WINDOW), c.field);
    }
    // A range holds its characters' boxes as a reader is given them.
    EXPECT_EQ(rangeBox(ATK_TEXT(mirror.object("label")), 0, 3, ATK_XY_WINDOW),
              (Box{20, 30, 25, 18}));
}

TEST(AccessibleField, APointLeadsToItsCharacter) {
    MirroredField field(fieldOf("Ана e\u0301!", 0, 0));
    AtkText* t = field.text();
    struct Case {
        gint x, y;
        AtkCoordType coordinates;
        gint offset;
    };
    const std::vector<Case> cases{
        {20, 31, ATK_XY_WINDOW, 0},  {28, 47, ATK_XY_WINDOW, 0},  {29, 40, ATK_XY_WINDOW, 1},
        {129, 90, ATK_XY_SCREEN, 1}, {29, 40, ATK_XY_SCREEN, -1}, {58, 40, ATK_XY_WINDOW, 4},
        {70, 40, ATK_XY_WINDOW, 6},  {71, 40, ATK_XY_WINDOW, -1}, {40, 30, ATK_XY_WINDOW, -1},
        {40, 48, ATK_XY_WINDOW, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_EQ(atk_text_get_offset_at_point(t, c.x, c.y, c.coordinates), c.offset);
    }
    // Every character's own box leads back to it, the mark to the letter it marks.
    for (gint offset = 0; offset < 7; ++offset) {
        const Box b = characterBox(t, offset, ATK_XY_SCREEN);
        EXPECT_EQ(
            atk_text_get_offset_at_point(t, b.x + b.width / 2, b.y + b.height / 2, ATK_XY_SCREEN),
            offset == 5 ? 4 : offset);
    }
}

// A boundary type ATK does not have gives nothing at the offset asked, from a field and from a
// label alike, as GTK's entry and label give it (the "spans" rows of gtk_field_reference.tsv
// whose calls are by "boundary_", gtk_field_reference.py's reader suite).
TEST(AccessibleText, ABoundaryOfNoTypeGivesNothingWhereItIsAsked) {
    std::vector<gtk_reference::GtkSpans> measured = gtk_reference::gtkFieldReference().spans;
    std::erase_if(measured, [](const gtk_reference::GtkSpans& row) {
        return row.call.find("_boundary_") == std::string::npos;
    });
    ASSERT_FALSE(measured.empty());
    using Call = gchar* (*)(AtkText*, gint, AtkTextBoundary, gint*, gint*);
    for (const gtk_reference::GtkSpans& row : measured) {
        SCOPED_TRACE(row.id);
        const bool label = row.id.find(".label.") != std::string::npos;
        RecordedActions actions;
        AccessibleMirror mirror{"Rumblefield", actions};
        mirror.update(windowWith(label ? labelOf(row.text) : fieldOf(row.text, 0, 0)));
        AtkText* text = ATK_TEXT(mirror.object(label ? "label" : "name"));
        const std::string call = row.call.substr(0, row.call.find('_'));
        const auto boundary =
            static_cast<AtkTextBoundary>(std::stoul(row.call.substr(row.call.rfind('_') + 1)));
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        const Call ask = call == "at"       ? atk_text_get_text_at_offset
                         : call == "before" ? atk_text_get_text_before_offset
                                            : atk_text_get_text_after_offset;
        G_GNUC_END_IGNORE_DEPRECATIONS
        for (std::size_t offset = 0; offset < row.spans.size(); ++offset) {
            gint start = -1;
            gint end = -1;
            gchar* given = ask(text, static_cast<gint>(offset), boundary, &start, &end);
            EXPECT_STREQ(given, "") << "at " << offset;
            EXPECT_EQ(std::pair(start, end), row.spans[offset]) << "at " << offset;
            g_free(given);
        }
    }
}

// The multi-line field's lines reach a reader as it draws them, as GTK 3's text view gives its
// display lines: the spans at, before and after every offset, from line starts and from line
// ends, that GTK's view gave for the same texts in as many characters a row as the field's
// (the "spans" rows of gtk_field_reference.tsv whose ids begin with "V.", which
// gtk_field_reference.py's view suite writes), asked of the field's object mirrored from the
// menus' description. A line by its granularity is the line from its start (GTK's view leaves
// that call to ATK, which gives nothing).
TEST(AccessibleField, AMultiLineFieldReadsTheLinesItDrawsAsAGtkTextViewDoes) {
    std::vector<gtk_reference::GtkSpans> measured = gtk_reference::gtkFieldReference().spans;
    std::erase_if(measured, [](const gtk_reference::GtkSpans& row) {
        return !row.id.starts_with("V.") || row.call.find("_line_") == std::string::npos;
    });
    ASSERT_FALSE(measured.empty());
    using Call = gchar* (*)(AtkText*, gint, AtkTextBoundary, gint*, gint*);
    for (const gtk_reference::GtkSpans& row : measured) {
        SCOPED_TRACE(row.id);
        menus::testing_support::FieldHarness f;
        f.set("lines", row.text + "|");
        RecordedActions actions;
        AccessibleMirror mirror{"Rumblefield", actions};
        mirror.update(describeWindow(*f.h.menus, {"Rumblefield", 1280, 800, true, ""}));
        AtkText* text = ATK_TEXT(mirror.object("lines"));
        const std::string call = row.call.substr(0, row.call.find('_'));
        // What AT-SPI's GetTextAtOffset and the like still call.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        const Call ask = call == "at"       ? atk_text_get_text_at_offset
                         : call == "before" ? atk_text_get_text_before_offset
                                            : atk_text_get_text_after_offset;
        G_GNUC_END_IGNORE_DEPRECATIONS
        const bool starts = row.call.ends_with("_start");
        for (std::size_t offset = 0; offset < row.spans.size(); ++offset) {
            gint start = -1;
            gint end = -1;
            g_free(ask(text, static_cast<gint>(offset),
                       starts ? ATK_TEXT_BOUNDARY_LINE_START : ATK_TEXT_BOUNDARY_LINE_END, &start,
                       &end));
            EXPECT_EQ(std::pair(start, end), row.spans[offset]) << "at " << offset;
            if (row.call != "at_line_start") continue;
            g_free(atk_text_get_string_at_offset(text, static_cast<gint>(offset),
                                                 ATK_TEXT_GRANULARITY_LINE, &start, &end));
            EXPECT_EQ(std::pair(start, end), row.spans[offset]) << "line at " << offset;
        }
    }
}

// A multi-line field's lines and paragraphs are read in characters where its rows start at
// byte offsets: a line, from its start or by its granularity, runs to the next row's start; a
// paragraph runs to its line break and past it.
TEST(AccessibleField, AMultiLineFieldReadsItsLinesAndParagraphsInCharacters) {
    // Drawn in three rows: "Привет " (characters 0 to 7), "мир\n" (to 11) and "Ωμέγα" (to 16).
    const std::string text = "Привет мир\nΩμέγα";
    Element field = fieldOf(text, 0, 0);
    field.states = enabled | focusable | editable | multiLine | showing;
    field.lineStarts = {0, byteAt(text, 7), byteAt(text, 11)};
    MirroredField mirrored(field);
    AtkText* t = mirrored.text();
    using Span = std::pair<gint, gint>;
    const auto asked = [t](gint offset, AtkTextGranularity granularity) {
        gint start = -1;
        gint end = -1;
        g_free(atk_text_get_string_at_offset(t, offset, granularity, &start, &end));
        return Span(start, end);
    };
    EXPECT_EQ(asked(3, ATK_TEXT_GRANULARITY_LINE), Span(0, 7));
    EXPECT_EQ(asked(8, ATK_TEXT_GRANULARITY_LINE), Span(7, 11));
    EXPECT_EQ(asked(13, ATK_TEXT_GRANULARITY_LINE), Span(11, 16));
    EXPECT_EQ(asked(3, ATK_TEXT_GRANULARITY_PARAGRAPH), Span(0, 11));
    EXPECT_EQ(asked(13, ATK_TEXT_GRANULARITY_PARAGRAPH), Span(11, 16));
    gint start = -1;
    gint end = -1;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gchar* line = atk_text_get_text_at_offset(t, 8, ATK_TEXT_BOUNDARY_LINE_END, &start, &end);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_STREQ(line, " мир");
    EXPECT_EQ(Span(start, end), Span(6, 10));
    g_free(line);
}

// The objects that `object` has this relation to.
std::vector<AtkObject*> related(AtkObject* object, AtkRelationType type) {
    std::vector<AtkObject*> targets;
    AtkRelationSet* set = atk_object_ref_relation_set(object);
    if (AtkRelation* relation = atk_relation_set_get_relation_by_type(set, type)) {
        GPtrArray* objects = atk_relation_get_target(relation);
        for (guint i = 0; i < objects->len; ++i) {
            targets.push_back(ATK_OBJECT(g_ptr_array_index(objects, i)));
        }
    }
    g_object_unref(set);
    return targets;
}

// A sheet holding one note, wrapped in a column 150 points wide.
class NoteSheet final : public menus::MenuSheet {
public:
    explicit NoteSheet(std::string text) : text_(std::move(text)) {}
    std::vector<Layer> layers() override {
        menus::Node note = menus::menuNote(text_, menus::menuStyle().hud);
        note.id = "note";
        note.fixedWidth = 150;
        return {{"sheet", menus::vstack(12, menus::Align::leading, {note}), 400, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }

private:
    std::string text_;
};

// The menus showing that sheet, its note holding a text that wraps there.
struct WrappedNote {
    WrappedNote() {
        h.menus->setSheetMaker(
            [this](AppModel&, std::function<void()>) { return std::make_unique<NoteSheet>(text); });
        h.menus->state().showsServices = true;
        h.refresh();
        for (const auto& layer : h.menus->layers()) {
            if (const menus::Node* found = menus::findNode(layer.root, "note")) note = found;
        }
    }
    const std::string text = "Tell us what happened when the round ended: the screen went dark.";
    menus::testing_support::MenuHarness h;
    const menus::Node* note = nullptr;
};

// A wrapped note reads by the rows it is drawn in, as a GTK label reads by the rows Pango drew
// of it: the line at each offset, from its start, runs from the start of its row to the start
// of the next, an offset where a wrapped row starts ending the row before.
TEST(AccessibleLabel, AWrappedNoteReadsTheRowsItIsDrawnIn) {
    WrappedNote wrapped;
    const std::string& text = wrapped.text;
    menus::testing_support::MenuHarness& h = wrapped.h;
    const menus::Node* note = wrapped.note;
    ASSERT_NE(note, nullptr);
    ASSERT_GT(note->lineStarts.size(), 1u) << "the note wraps";
    RecordedActions actions;
    AccessibleMirror mirror{"Rumblefield", actions};
    mirror.update(describeWindow(*h.menus, {"Rumblefield", 1280, 800, true, ""}));
    AtkObject* object = mirror.object("note");
    ASSERT_TRUE(ATK_IS_TEXT(object));
    AtkText* t = ATK_TEXT(object);
    std::vector<gint> starts;
    for (const std::size_t byte : note->lineStarts) starts.push_back(static_cast<gint>(byte));
    starts.push_back(static_cast<gint>(text.size()));
    // As GTK's label reads its rows, the offset where a wrapped row starts ends the row before.
    for (std::size_t row = 0; row + 1 < starts.size(); ++row) {
        for (gint offset = row == 0 ? 0 : starts[row] + 1; offset <= starts[row + 1]; ++offset) {
            gint start = -1;
            gint end = -1;
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            g_free(
                atk_text_get_text_at_offset(t, offset, ATK_TEXT_BOUNDARY_LINE_START, &start, &end));
            G_GNUC_END_IGNORE_DEPRECATIONS
            EXPECT_EQ(std::pair(start, end), std::pair(starts[row], starts[row + 1]))
                << "at " << offset;
        }
    }
}

// A wrapped note's characters stand in the rows it is drawn in: a row's side by side from its
// first, each row below the one before, and a space the note leaves out where it wraps at the
// end of its row, without width.
TEST(AccessibleLabel, AWrappedNotesCharactersStandInTheRowsItIsDrawnIn) {
    WrappedNote wrapped;
    const std::string& text = wrapped.text;
    menus::testing_support::MenuHarness& h = wrapped.h;
    const menus::Node* note = wrapped.note;
    ASSERT_NE(note, nullptr);
    ASSERT_GT(note->lineStarts.size(), 1u) << "the note wraps";
    const Element described = describeWindow(*h.menus, {"Rumblefield", 1280, 800, true, ""});
    const Element* element = findElement(described, "note");
    ASSERT_NE(element, nullptr);
    const std::vector<menus::Rect>& boxes = element->characterBounds;
    ASSERT_EQ(boxes.size(), text.size()) << "a box for each character";
    std::vector<std::size_t> starts = note->lineStarts;
    starts.push_back(text.size());
    for (std::size_t row = 0; row + 1 < starts.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const std::size_t shown = starts[row] + note->lines[row].size();
        for (std::size_t i = starts[row]; i < starts[row + 1]; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(boxes[i].y, boxes[starts[row]].y);
            if (row > 0 && i == starts[row]) {
                EXPECT_GT(boxes[i].y, boxes[i - 1].y);
            }
            if (i > starts[row]) {
                EXPECT_FLOAT_EQ(boxes[i].x, boxes[i - 1].maxX());
            }
            EXPECT_EQ(boxes[i].width == 0, i >= shown) << "left out: " << (i >= shown);
        }
        // The characters it shows fill the row as it is measured, at the sheet's scale.
        EXPECT_FLOAT_EQ(
            boxes[shown - 1].maxX() - boxes[starts[row]].x,
            h.menus->layer("sheet")->geometry.scale *
                h.measure.width(note->lines[row], 12, menus::noteTracking, menus::FontFace::sans));
    }
}

// A sheet of a scale of 1 holding one text.
class TextSheet final : public menus::MenuSheet {
public:
    explicit TextSheet(menus::Node text) : text_(std::move(text)) {}
    std::vector<Layer> layers() override {
        // In a column of whole points, which the sheet stands on whole points in a window of
        // even width and height; held as tall as no window is, it keeps its scale at 1.
        menus::Node column = menus::vstack(12, menus::Align::leading, {text_});
        column.fixedWidth = 300;
        column.minHeight = 100;
        return {{"sheet", column, 400, 10000}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }

private:
    menus::Node text_;
};

// The menus' fonts of the tests' own set, loaded once for the binary.
menus::MenuFonts& accessibleLabelFonts() {
    static menus::MenuFonts fonts{
        menus::MenuFonts::prepare(menus::testing_support::testFonts(), "c")};
    return fonts;
}

// A label's and a note's characters stand where GTK 3's label stands them in the same font and
// letter spacing, as a reader asks for them (the "extents" rows of gtk_field_reference.tsv,
// which gtk_field_reference.py's reader suite writes): each code point's box from where the text
// starts, the least box of whole pixels that holds it at a scale of 1, the end of the text where
// its row ends. Each is as tall as the row the menus draw it in (from its top, which GTK's
// are too where the row's fonts are no taller than the menus' rows).
TEST(AccessibleLabel, ItsCharactersStandWhereAGtkLabelStandsThem) {
    RF_NEED_PACKAGED_FONTS(accessibleLabelFonts().loaded());
    const std::vector<gtk_reference::GtkExtents> measured =
        gtk_reference::gtkFieldReference().extents;
    ASSERT_FALSE(measured.empty());
    const menus::FontTextMeasure measure(accessibleLabelFonts());
    for (const gtk_reference::GtkExtents& row : measured) {
        SCOPED_TRACE(row.id + " in \"" + row.text + "\"");
        const bool note = row.style == "note";
        menus::Node text = note ? menus::menuNote(row.text, menus::menuStyle().hud)
                                : menus::menuLabel(row.text, 13, menus::menuStyle().hud);
        text.id = "text";
        menus::testing_support::MenuHarness h;
        menus::MenuController controller(*h.app, measure);
        controller.setSheetMaker([&text](AppModel&, std::function<void()>) {
            return std::make_unique<TextSheet>(text);
        });
        controller.update(h.size, h.now);
        controller.state().showsServices = true;
        controller.update(h.size, h.now);
        const menus::MenuController::Layer* sheet = controller.layer("sheet");
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->geometry.scale, 1);
        const menus::Node* laid = menus::findNode(sheet->root, "text");
        ASSERT_NE(laid, nullptr);
        ASSERT_LE(laid->lines.size(), 1u) << "one row";
        RecordedActions actions;
        AccessibleMirror mirror{"Rumblefield", actions};
        mirror.update(describeWindow(controller, {"Rumblefield", 1280, 800, true, ""}));
        AtkText* t = ATK_TEXT(mirror.object("text"));
        // Where the text starts, and the bottom of its row.
        const menus::Rect at = sheet->geometry.toWindow(laid->frame);
        ASSERT_EQ(at.x, std::floor(at.x));
        ASSERT_EQ(at.y, std::floor(at.y));
        const auto left = static_cast<gint>(at.x);
        const auto top = static_cast<gint>(at.y);
        const auto bottom = static_cast<gint>(std::ceil(at.y + measure.lineHeight(note ? 12 : 13)));
        ASSERT_EQ(row.boxes.size(), g_utf8_strlen(row.text.c_str(), -1) + 1u);
        for (std::size_t offset = 0; offset < row.boxes.size(); ++offset) {
            const Box b = characterBox(t, static_cast<gint>(offset), ATK_XY_WINDOW);
            EXPECT_EQ(b.x - left, row.boxes[offset].x) << "at " << offset;
            EXPECT_EQ(b.width, row.boxes[offset].width) << "at " << offset;
            EXPECT_EQ(b.y, top) << "at " << offset;
            EXPECT_EQ(b.y + b.height, bottom) << "at " << offset;
        }
    }
}

TEST(AccessibleLabel, NamesItsFieldAsAGtkLabelNamesItsMnemonicWidget) {
    RecordedActions actions;
    AccessibleMirror mirror{"Rumblefield", actions};
    struct Step {
        const char* what;
        bool labelShows;
        const char* labelFor;
        const char* labelledBy;
        bool related;
    };
    const std::vector<Step> steps{
        {"a label beside its field", true, "name", "label", true},
        {"a rebuild: the same, once", true, "name", "label", true},
        {"the label names nothing", true, "", "", false},
        {"it names the field again", true, "name", "label", true},
        {"the label gone", false, "", "", false},
        {"a label that no object has", false, "", "nowhere", false},
        {"a new label", true, "name", "label", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Element field = fieldOf("Reader", 6, 6);
        field.labelledBy = step.labelledBy;
        Element window = windowWith(field);
        if (step.labelShows) {
            Element label;
            label.key = "label";
            label.role = Role::label;
            label.name = "Your name";
            label.states = enabled | showing;
            label.labelFor = step.labelFor;
            window.children.insert(window.children.begin(), label);
        }
        mirror.update(window);
        AtkObject* entry = mirror.object("name");
        AtkObject* label = mirror.object("label");
        using Objects = std::vector<AtkObject*>;
        EXPECT_EQ(related(entry, ATK_RELATION_LABELLED_BY),
                  step.related ? Objects{label} : Objects{});
        EXPECT_EQ(related(entry, ATK_RELATION_LABEL_FOR), Objects{});
        if (label == nullptr) continue;
        EXPECT_EQ(related(label, ATK_RELATION_LABEL_FOR),
                  step.related ? Objects{entry} : Objects{});
        EXPECT_EQ(related(label, ATK_RELATION_LABELLED_BY), Objects{});
    }
}

}  // namespace
}  // namespace rf::access
