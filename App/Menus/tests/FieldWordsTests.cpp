// Words as a GTK entry takes them, where word rules part ways: Chinese and Japanese without
// spaces, apostrophes, decimal points and addresses, letters beside digits, a combining mark,
// kana meeting other letters, Thai, whose words GTK finds by a dictionary. The expected values
// are what GTK 3.24's entry gave for the same keys and double clicks (GTK 4.8's keys gave the
// same), the rows of gtk_field_reference.tsv whose ids begin with "W." (written by
// gtk_field_reference.py's words suite); in the multi-line field, what GTK 3.24's text view's
// double click selected, its "double-clicks" rows (its view suite).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "App/Menus/Text/TextWords.hpp"
#include "App/Menus/Text/ThaiWords.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;

struct FieldWordsKeys {
    const char* what;
    std::string before;
    FieldInput key;
    // After each press of the key.
    std::vector<std::string> after;
};

// Presses the key in the one-line field again and again, checking after each press.
void fieldWordsPress(const FieldWordsKeys& c) {
    FieldHarness f;
    f.set("line", c.before);
    for (const std::string& expected : c.after) {
        f.apply(c.key);
        EXPECT_EQ(f.marked("line"), expected) << c.what;
    }
}

// The measured keys' rows (the double clicks are rows of their own).
std::vector<gtk_reference::GtkKeys> fieldWordsMeasured(bool clicks) {
    std::vector<gtk_reference::GtkKeys> rows = gtk_reference::gtkFieldReference().keysFrom("W.");
    std::erase_if(rows, [clicks](const gtk_reference::GtkKeys& row) {
        return row.steps.front().key.starts_with("click@") != clicks;
    });
    return rows;
}

TEST(FieldWords, CtrlArrowsAndCtrlDeletionGoWordByWordAsAGtkEntrysDo) {
    for (const auto& row : fieldWordsMeasured(false)) replayGtkKeys(row);
}

// Puts the caret in the field at `character` (a code point of `text`), so that the field
// scrolls it into sight, and the character's frame then.
Rect fieldWordsScrolledTo(FieldHarness& f, const std::string& id, const std::string& text,
                          std::size_t character) {
    const std::size_t at = byteOfCodePoint(text, character);
    f.h.menus->setFieldSelection(id, {at, at});
    f.h.refresh();
    const std::vector<Rect> frames = f.h.menus->fields().characterFrames(id);
    return character < frames.size() ? frames[character] : frames.back();
}

TEST(FieldWords, ADoubleClickSelectsWhatAGtkEntrysDoubleClickSelects) {
    // GTK's first click put the caret before a character, or past the end: the one-line field
    // is clicked just inside that character (its frames are one a code point), or past its
    // text's end, and then clicked twice there.
    for (const auto& row : fieldWordsMeasured(true)) {
        SCOPED_TRACE(row.described());
        ASSERT_EQ(row.steps.size(), 2u);
        FieldHarness f;
        f.set("line", row.text + "|");
        MenuController& menus = *f.h.menus;
        const std::size_t caret = row.steps[0].after.caret;
        const Rect box = fieldWordsScrolledTo(f, "line", row.text, caret);
        const bool past = caret >= menus.fields().characterFrames("line").size();
        const float x = past ? box.maxX() + 1 : box.x + 0.5f;
        menus.pointerDown(x, box.y + box.height / 2, 2);
        menus.pointerUp(x, box.y + box.height / 2);
        const gtk_reference::GtkCaret selected = row.steps[1].after;
        const FieldSelection expected{byteOfCodePoint(row.text, selected.bound),
                                      byteOfCodePoint(row.text, selected.caret)};
        EXPECT_EQ(menus.fields().selection("line"), expected) << f.marked("line");
    }
}

// In a multi-line field a double click selects what GTK's text view selects, where its
// lines part what the entry would take together: the "double-clicks" rows of
// gtk_field_reference.tsv (gtk_field_reference.py's view suite), each character clicked a
// quarter of its width in, or at its centre, once and then twice (at the centre of a Thai
// letter with its tone mark, the caret and nothing selected); the double click selects from
// the caret
// GTK's first click put. The text's words give it themselves, from its start to its end and
// within the text, before the editor snaps it to the text's characters.
TEST(FieldWords, ADoubleClickInAMultiLineFieldSelectsWhatAGtkTextViewsSelects) {
    const std::vector<gtk_reference::GtkDoubleClicks> measured =
        gtk_reference::gtkFieldReference().doubleClicks;
    ASSERT_FALSE(measured.empty());
    const EstimatedTextMeasure measure;
    for (const auto& row : measured) {
        SCOPED_TRACE(row.id);
        FieldEditor editor(row.text, true);
        editor.place(placeField(row.text, true, 200, measure));
        for (std::size_t character = 0; character < row.clicks.size(); ++character) {
            const auto& [click, selected] = row.clicks[character];
            EXPECT_EQ(
                textWords(row.text).aroundInView(byteOfCodePoint(row.text, click.caret), row.text),
                std::pair(byteOfCodePoint(row.text, selected.caret),
                          byteOfCodePoint(row.text, selected.bound)))
                << "the words around " << character;
            editor.selectWord(byteOfCodePoint(row.text, click.caret));
            EXPECT_EQ(editor.selection(),
                      (FieldSelection{byteOfCodePoint(row.text, selected.bound),
                                      byteOfCodePoint(row.text, selected.caret)}))
                << "a double click at " << character;
        }
    }
}

// The same through the pointer in the multi-line field, wherever its click puts the caret
// where GTK's did: a click among the characters that hang after a row's drawn part (a
// wrapped line's spaces, a line break) puts it at the drawn part's end, where GTK puts it
// before the character clicked.
TEST(FieldWords, ADoubleClickInTheMultiLineFieldSelectsAsAGtkTextView) {
    for (const auto& row : gtk_reference::gtkFieldReference().doubleClicks) {
        SCOPED_TRACE(row.id);
        FieldHarness f;
        f.set("lines", row.text + "|");
        MenuController& menus = *f.h.menus;
        for (std::size_t character = 0; character < row.clicks.size(); ++character) {
            const auto& [click, selected] = row.clicks[character];
            const Rect box = fieldWordsScrolledTo(f, "lines", row.text, character);
            // A quarter into the character, or at its centre.
            const bool centre = row.id.ends_with("_centre");
            const float y = box.y + box.height / 2;
            const auto clickAt = [&](float fraction) {
                const float at = box.x + box.width * fraction;
                menus.pointerDown(at, y);
                menus.pointerUp(at, y);
                return menus.fields().selection("lines");
            };
            const std::size_t caret = byteOfCodePoint(row.text, click.caret);
            // At the centre of a letter drawn with a mark over it (the two code points share a
            // box) the click lands where GTK's did, at the letter's start. (Elsewhere the centre
            // of a character is either half, as pixels round.)
            const std::vector<Rect> frames = menus.fields().characterFrames("lines");
            const bool withMark = character + 1 < frames.size() &&
                                  frames[character].x == frames[character + 1].x &&
                                  frames[character].width == frames[character + 1].width;
            if (centre && withMark) {
                EXPECT_EQ(clickAt(0.5f), (FieldSelection{caret, caret}))
                    << "a click at " << character << ": " << f.marked("lines");
            }
            const float x = box.x + box.width * (centre ? 0.5f : 0.25f);
            menus.pointerDown(x, y);
            menus.pointerUp(x, y);
            if (menus.fields().selection("lines") != FieldSelection{caret, caret}) continue;
            menus.pointerDown(x, y, 2);
            menus.pointerUp(x, y);
            EXPECT_EQ(menus.fields().selection("lines"),
                      (FieldSelection{byteOfCodePoint(row.text, selected.bound),
                                      byteOfCodePoint(row.text, selected.caret)}))
                << "a double click at " << character << ": " << f.marked("lines");
        }
    }
}

// A word's edges are characters' edges, also where a prefixed format mark (U+0600, which
// stands before a number) makes one character of itself and what follows it.
TEST(FieldWords, AWordsEdgeInsideACharacterIsThatCharactersEdge) {
    using K = MenuKey;
    const FieldWordsKeys cases[] = {
        {"a word ends with the character its end is in",
         "|1\u0600.",
         press(K::right, withCtrl),
         {"1\u0600.|"}},
        {"a word starts with the character its start is in",
         "a \u06001|",
         press(K::deleteBackward, withCtrl),
         {"a |"}},
    };
    for (const FieldWordsKeys& c : cases) fieldWordsPress(c);
}

// A run of Thai is its script's characters alone, from its first to its last: a space, another
// script's letter and the text's start and end bound it, each where it stands.
TEST(ThaiWords, ARunEndsWhereItsScriptEnds) {
    const std::string thai = "กรุงเทพ";  // 21 bytes
    const std::vector<ThaiRun> runs = thaiRuns("a" + thai + " " + thai + "日" + thai);
    std::vector<std::pair<std::size_t, std::size_t>> bounds;
    for (const ThaiRun& run : runs) bounds.emplace_back(run.start, run.end);
    EXPECT_EQ(bounds,
              (std::vector<std::pair<std::size_t, std::size_t>>{{1, 22}, {23, 44}, {47, 68}}));
}

// A run of two or three Thai characters is parted where libthai's dictionary parts it, as a
// longer one is: "ไปณ" is two words, "ฯลฯ" three signs.
TEST(ThaiWords, AShortRunIsPartedAsALongOneIs) {
    const struct {
        const char* text;
        std::vector<std::size_t> breaks;
    } rows[] = {
        {"\u0E44\u0E1B\u0E13", {6}},
        {"\u0E2F\u0E25\u0E2F", {3}},
        {"\u0E44\u0E1B\u0E21\u0E32", {6}},
    };
    for (const auto& row : rows) {
        const std::vector<ThaiRun> runs = thaiRuns(row.text);
        ASSERT_EQ(runs.size(), 1u) << row.text;
        EXPECT_EQ(runs[0].breaks, row.breaks) << row.text;
    }
}

TEST(TextWords, BytesThatAreNotUtf8EndAWord) {
    const TextWords words = textWords(
        "ab\xFF"
        "cd");
    EXPECT_EQ(words.starts, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(words.ends, (std::vector<std::size_t>{2, 5}));
}

}  // namespace
}  // namespace rf::menus
