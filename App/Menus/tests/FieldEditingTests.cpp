// The text fields edited as a player edits a desktop's entry and text view: keys, the
// pointer, the clipboard, an input method's composition, and what a screen reader is given.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "App/Menus/Kit/MenuWidgets.hpp"
#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;

struct EditCase {
    const char* what;
    const char* field;
    std::string before;
    std::vector<FieldInput> inputs;
    std::string after;
};

TEST(FieldEditing, KeysEditTheTextAroundTheCaretAsADesktopEntryAndTextViewDo) {
    using K = MenuKey;
    const std::string full = "abcdefghijklmnopqrstuvwx";  // 24 characters
    const EditCase cases[] = {
        // Characters as a player sees them.
        {"left over a combining mark", "line", "cafe\u0301|", {press(K::left)}, "caf|e\u0301"},
        {"right over a flag",
         "line",
         "|\U0001F1EB\U0001F1F7x",
         {press(K::right)},
         "\U0001F1EB\U0001F1F7|x"},
        {"backspace takes a whole flag",
         "line",
         "a\U0001F1EB\U0001F1F7|",
         {press(K::deleteBackward)},
         "a|"},
        {"delete takes the character after", "line", "a|bc", {press(K::deleteForward)}, "a|c"},
        {"a CJK name by character", "line", "山田|太郎", {press(K::left)}, "山|田太郎"},
        {"typing in the middle", "line", "Zo|", {press(K::left), type("e")}, "Ze|o"},
        {"right-to-left, typed into the middle", "line", "של|ם", {type("ו")}, "שלו|ם"},
        // Words and ends.
        {"ctrl+left to the word's start",
         "line",
         "hello wor|ld",
         {press(K::left, withCtrl)},
         "hello |world"},
        {"ctrl+right to the word's end",
         "line",
         "he|llo world",
         {press(K::right, withCtrl)},
         "hello| world"},
        {"ctrl+right over the space to the next end",
         "line",
         "hello| world",
         {press(K::right, withCtrl)},
         "hello world|"},
        {"ctrl+backspace takes the word before",
         "line",
         "hello world|",
         {press(K::deleteBackward, withCtrl)},
         "hello |"},
        {"ctrl+delete takes the word after",
         "line",
         "|hello world",
         {press(K::deleteForward, withCtrl)},
         "| world"},
        {"home and end", "line", "ab|cd", {press(K::home)}, "|abcd"},
        {"end", "line", "ab|cd", {press(K::end)}, "abcd|"},
        // Selections.
        {"shift extends by character",
         "line",
         "abc|",
         {press(K::left, withShift), press(K::left, withShift)},
         "a|bc^"},
        {"shift+ctrl extends by word",
         "line",
         "one two|",
         {press(K::left, withShiftCtrl)},
         "one |two^"},
        {"shift+home selects to the start", "line", "ab|cd", {press(K::home, withShift)}, "|ab^cd"},
        {"left ends a selection at its start", "line", "a^bc|", {press(K::left)}, "a|bc"},
        {"right ends a selection at its end", "line", "a|bc^", {press(K::right)}, "abc|"},
        {"ctrl+a then typing replaces everything",
         "line",
         "ab|c",
         {press(K::selectAll, withCtrl), type("x")},
         "x|"},
        {"backspace takes the selection", "line", "a^bc|d", {press(K::deleteBackward)}, "a|d"},
        // The name's limit counts the text after the replacement.
        {"a full field takes nothing more", "line", full + "|", {type("yz")}, full + "|"},
        {"a selection replaced makes room",
         "line",
         "^ab|" + full.substr(2),
         {type("123")},
         "12|" + full.substr(2)},
        // The limit first: of a text of any size only what could fit is looked at, also where
        // the rules would have taken characters out of it.
        {"past the room nothing is looked at",
         "line",
         full.substr(2) + "|",
         {type("\x07\x07z")},
         full.substr(2) + "|"},
        // The control-character rule for typed and pasted text alike.
        {"control characters and marks never enter",
         "line",
         "|",
         {type("a\tb\nc\x07\u202E"
               "d")},
         "a bcd|"},
        {"a multi-line field keeps line breaks and tabs",
         "lines",
         "|",
         {type("a\tb\r\nc\x07"
               "d")},
         "a\tb\ncd|"},
        // Clipboard and undo.
        {"copy then paste at the end",
         "line",
         "^ab|c",
         {press(K::copy, withCtrl), press(K::end), press(K::paste, withCtrl)},
         "abcab|"},
        {"cut",
         "line",
         "a^bc|",
         {press(K::cut, withCtrl), press(K::home), press(K::paste, withCtrl)},
         "bc|a"},
        {"undo takes back the last typing",
         "line",
         "ab|",
         {type("c"), press(K::undo, withCtrl)},
         "ab|"},
        {"undo brings back a run of deletions whole",
         "line",
         "abc|",
         {press(K::deleteBackward), press(K::deleteBackward), press(K::undo, withCtrl)},
         "abc|"},
        // Rows of the text view: line breaks and wrapped words.
        {"down keeps the column", "lines", "ab|c\ndefg", {press(K::down)}, "abc\nde|fg"},
        {"up keeps the column", "lines", "abc\nde|fg", {press(K::up)}, "ab|c\ndefg"},
        {"up on the first row goes to the start", "lines", "a|bc\nd", {press(K::up)}, "|abc\nd"},
        // As GTK's text view, the column a run of Up and Down started at outlives a shorter row.
        {"down past a shorter row keeps the column",
         "lines",
         "0123456789|abcdef\nxyz\nABCDEFGHIJKLMNOP",
         {press(K::down), press(K::down)},
         "0123456789abcdef\nxyz\nABCDEFGHIJ|KLMNOP"},
        {"up past a shorter row keeps the column",
         "lines",
         "0123456789abcdef\nxyz\nABCDEFGHIJ|KLMNOP",
         {press(K::up), press(K::up)},
         "0123456789|abcdef\nxyz\nABCDEFGHIJKLMNOP"},
        {"a move across forgets the column",
         "lines",
         "0123456789|abcdef\nxyz\nABCDEFGHIJKLMNOP",
         {press(K::down), press(K::left), press(K::down)},
         "0123456789abcdef\nxyz\nAB|CDEFGHIJKLMNOP"},
        {"down on the last row goes to the end",
         "lines",
         "abc\nd|ef",
         {press(K::down)},
         "abc\ndef|"},
        {"shift+down selects a row down",
         "lines",
         "a|bc\ndef",
         {press(K::down, withShift)},
         "a^bc\nd|ef"},
        {"down into a wrapped row",
         "lines",
         "aa|aa bbbb cccc dddd eeee ffff",
         {press(K::down)},
         "aaaa bbbb cccc dddd ee|ee ffff"},
        {"end of a wrapped row stops before its space",
         "lines",
         "aa|aa bbbb cccc dddd eeee ffff",
         {press(K::end)},
         "aaaa bbbb cccc dddd| eeee ffff"},
        {"home goes to the row's start", "lines", "abc\nde|f", {press(K::home)}, "abc\n|def"},
        {"ctrl+home goes to the text's start",
         "lines",
         "abc\nde|f",
         {press(K::home, withCtrl)},
         "|abc\ndef"},
        {"ctrl+end goes to the text's end",
         "lines",
         "a|bc\ndef",
         {press(K::end, withCtrl)},
         "abc\ndef|"},
        {"shift+enter breaks the line", "lines", "ab|c", {press(K::lineBreak)}, "ab\n|c"},
    };
    for (const EditCase& c : cases) {
        FieldHarness f;
        f.set(c.field, c.before);
        for (const FieldInput& input : c.inputs) f.apply(input);
        EXPECT_EQ(f.marked(c.field), c.after) << c.what;
        EXPECT_EQ(f.h.menus->focused(), c.field) << c.what;
    }
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

std::string marks(std::size_t count) { return repeated("\u0301", count); }

// Every way text enters a field leaves each of its characters of a bounded size
// (`text::bounded`): what comes in gives way first, so a character the player has stays as it
// is; a deletion that joins two characters keeps what joins within the bound.
TEST(FieldEditing, EveryEditLeavesEachCharacterOfABoundedSize) {
    using K = MenuKey;
    const std::string huge = "a" + marks(500000);
    const std::string chain =  // 16 men joined: 31 code points, one character at the bound
        "\U0001F468" + [] {
            std::string links;
            for (int i = 0; i < 15; ++i) links += "\u200D\U0001F468";
            return links;
        }();
    struct Case {
        const char* what;
        const char* field;
        std::string before;
        std::function<void(FieldHarness&)> edit;
        std::string after;
    };
    const auto paste = [](std::string text) {
        return [text](FieldHarness& f) {
            f.clipboard = text;
            f.apply(press(K::paste, withCtrl));
        };
    };
    const auto keys = [](std::vector<FieldInput> inputs) {
        return [inputs](FieldHarness& f) {
            for (const FieldInput& input : inputs) f.apply(input);
        };
    };
    const Case cases[] = {
        {"a paste of a letter with half a million marks", "line", "|", paste(huge),
         "a" + marks(30) + "|"},
        {"a middle click's paste of it", "lines", "x|",
         [&](FieldHarness& f) {
             f.primary = huge;
             const Rect last = f.h.menus->fields().characterFrames("lines").back();
             f.h.menus->middleClick(last.maxX() + 5, last.y + last.height / 2);
         },
         "xa" + marks(30) + "|"},
        {"an input method's commit", "line", "|", keys({type("x" + marks(40))}),
         "x" + marks(30) + "|"},
        {"a mark typed onto a character at the bound is not taken", "line", "a" + marks(30) + "|",
         keys({type("\u0301")}), "a" + marks(30) + "|"},
        {"a mark typed onto a character below the bound joins it", "line", "a" + marks(29) + "|",
         keys({type("\u0301")}), "a" + marks(30) + "|"},
        {"a joiner typed after a chain at the bound is not taken", "line", chain + "|",
         keys({type("\u200D")}), chain + "|"},
        {"a paste inside a character gives way to the rest of it", "line",
         "a" + marks(10) + "|" + repeated("\u0302", 10), paste(repeated("\u0300", 20)),
         "a" + marks(10) + repeated("\u0300", 10) + "|" + repeated("\u0302", 10)},
        {"a deletion that joins two characters", "lines", "a" + marks(20) + "\n|" + marks(20) + "b",
         keys({press(K::deleteBackward)}), "a" + marks(20) + "|" + marks(10) + "b"},
        {"undo brings back what the joining deletion took", "lines",
         "a" + marks(20) + "\n|" + marks(20) + "b",
         keys({press(K::deleteBackward), press(K::undo, withCtrl)}),
         "a" + marks(20) + "\n|" + marks(20) + "b"},
        {"a reader's insert", "line", "ab|",
         [&](FieldHarness& f) { f.h.menus->insertText("line", 1, "x" + marks(40)); },
         "ax" + marks(30) + "|b"},
        {"a reader's deletion that joins two characters", "lines",
         "|a" + marks(20) + "\n" + marks(20) + "b",
         [&](FieldHarness& f) { f.h.menus->deleteText("lines", 41, 42); }, "|a" + marks(30) + "b"},
        {"a reader's set-text", "line", "ab|",
         [&](FieldHarness& f) { f.h.menus->replaceText("line", huge); }, "a" + marks(30) + "|"},
        // Only an empty text empties a field: one of which it takes nothing leaves it.
        {"a reader's set-text of nothing the field takes", "line", "ab|",
         [&](FieldHarness& f) { f.h.menus->replaceText("line", "\x07\n\u202E"); }, "ab|"},
        {"a reader's set-text of an empty text", "line", "ab|",
         [&](FieldHarness& f) { f.h.menus->replaceText("line", ""); }, "|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldHarness f;
        f.set(c.field, c.before);
        c.edit(f);
        EXPECT_EQ(f.marked(c.field), c.after);
    }
}

// A tab pasted into the multi-line field stays a tab, as in GTK 3's text view (the rows suite's
// ".copy_paste": a text holding tabs selected whole, copied and pasted at its end).
TEST(FieldEditing, ATabPastedIntoTheMultiLineFieldStaysAsInAGtkTextView) {
    std::size_t pastes = 0;
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("R.")) {
        if (!row.id.ends_with(".copy_paste")) continue;
        ++pastes;
        replayGtkKeys(row);
    }
    EXPECT_GE(pastes, 2u);
}

TEST(FieldEditing, UpAndDownInAOneLineFieldStillMoveTheFocus) {
    FieldHarness f;
    f.set("line", "ab|c");
    f.h.menus->key(MenuKey::down);
    EXPECT_EQ(f.h.menus->focused(), "lines");
    // In the text view they are the text's; Shift+Tab goes back.
    f.h.menus->key(MenuKey::up);
    EXPECT_EQ(f.h.menus->focused(), "lines");
    f.h.menus->key(MenuKey::previous);
    EXPECT_EQ(f.h.menus->focused(), "line");
    // Coming back by the keyboard selects the one-line field's text, as a desktop's entry.
    EXPECT_EQ(f.marked("line"), "^abc|");
}

// The window point a little inside the left or right half of the character at `index`.
std::pair<float, float> fieldPointAt(const MenuController& menus, const std::string& id,
                                     std::size_t index, bool rightHalf = false) {
    const Rect box = menus.fields().characterFrames(id).at(index);
    return {box.x + box.width * (rightHalf ? 0.75f : 0.25f), box.y + box.height / 2};
}

TEST(FieldEditing, TheCaretGoesWhereTheClickPointsADragSelectsAndADoubleClickTakesAWord) {
    FieldHarness f;
    f.set("line", "hello world|");
    MenuController& menus = *f.h.menus;
    auto [x, y] = fieldPointAt(menus, "line", 3);
    menus.pointerDown(x, y);
    menus.pointerUp(x, y);
    f.h.refresh();
    EXPECT_EQ(f.marked("line"), "hel|lo world");
    // A drag from the right half of "w" to the left half of "r".
    std::tie(x, y) = fieldPointAt(menus, "line", 6, true);
    menus.pointerDown(x, y);
    std::tie(x, y) = fieldPointAt(menus, "line", 8);
    menus.pointerMoved(x, y);
    menus.pointerUp(x, y);
    EXPECT_EQ(f.marked("line"), "hello w^o|rld");
    std::tie(x, y) = fieldPointAt(menus, "line", 8);
    menus.pointerDown(x, y, 2);
    menus.pointerUp(x, y);
    EXPECT_EQ(f.marked("line"), "hello ^world|");
    // A double click past the text's end takes its last word, as GTK's entry does.
    f.set("line", "|hello world");
    const Rect last = menus.fields().characterFrames("line").back();
    menus.pointerDown(last.maxX() + 20, last.y + last.height / 2, 2);
    menus.pointerUp(last.maxX() + 20, last.y + last.height / 2);
    EXPECT_EQ(f.marked("line"), "hello ^world|");

    // In the text view, a click on the second row.
    f.set("lines", "abc\ndef|");
    std::tie(x, y) = fieldPointAt(menus, "lines", 5);
    menus.pointerDown(x, y);
    menus.pointerUp(x, y);
    EXPECT_EQ(f.marked("lines"), "abc\nd|ef");
}

TEST(FieldEditing, TheCaretOutlivesTheRebuildAndFollowsATextChangedFromOutside) {
    FieldHarness f;
    f.set("line", "abcd|efgh");
    for (int i = 0; i < 3; ++i) f.h.refresh();
    EXPECT_EQ(f.marked("line"), "abcd|efgh");
    // Shorter from outside: the caret stays within it.
    f.line = "ab";
    f.h.refresh();
    EXPECT_EQ(f.marked("line"), "ab|");
    // A selection that still fits the new text stays.
    f.set("line", "a^bc|def");
    f.line = "abcxyz";
    f.h.refresh();
    EXPECT_EQ(f.marked("line"), "a^bc|xyz");
    // A reader's replacement puts the caret after the new text.
    EXPECT_TRUE(f.h.menus->replaceText("line", "xyz\x07"));
    EXPECT_EQ(f.marked("line"), "xyz|");
    // Offsets from outside stand between code points, inside a character too, as a GTK entry
    // lets a reader put them (a byte inside a code point counts as its start), and are cut to
    // the text.
    f.set("line", "e\u0301|");
    EXPECT_TRUE(f.h.menus->setFieldSelection("line", {2, 1}));
    EXPECT_EQ(f.marked("line"), "e|\u0301");
    EXPECT_TRUE(f.h.menus->setFieldSelection("line", {0, 99}));
    EXPECT_EQ(f.marked("line"), "^e\u0301|");
    EXPECT_FALSE(f.h.menus->setFieldSelection("other", {0, 0}));
    EXPECT_FALSE(f.h.menus->fields().selection("nothing"));
}

TEST(FieldEditing, EveryCodePointHasTheBoxOfItsCharacterInTheOrderItIsSeen) {
    FieldHarness f;
    f.set("line", "e\u0301b|");
    auto frames = f.h.menus->fields().characterFrames("line");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], frames[1]);  // the mark shares its letter's box
    EXPECT_GT(frames[2].x, frames[0].x);
    EXPECT_GT(frames[0].width, 0);

    // A right-to-left word after a left-to-right one: its letters run leftwards.
    f.set("line", "ab שלו|");
    frames = f.h.menus->fields().characterFrames("line");
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_LT(frames[1].x, frames[3].x);
    EXPECT_GT(frames[3].x, frames[4].x);
    EXPECT_GT(frames[4].x, frames[5].x);

    // Scrolled: a long text with the caret at its end moves its start out of the field.
    f.set("line", std::string(24, 'W') + "|");
    frames = f.h.menus->fields().characterFrames("line");
    const auto& layer = *f.h.menus->layer("sheet");
    const Rect field = layer.geometry.toWindow(f.h.menus->control("line")->frame);
    if (frames.back().maxX() > field.maxX()) FAIL() << "the caret's end is out of sight";
    f.h.menus->key(MenuKey::home);
    const auto home = f.h.menus->fields().characterFrames("line");
    EXPECT_GT(home.front().x, frames.front().x);
    EXPECT_GE(home.front().x, field.x);

    // Rows: the second row's characters stand a line lower.
    f.set("lines", "ab\ncd|");
    frames = f.h.menus->fields().characterFrames("lines");
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_GT(frames[3].y, frames[0].y);
    EXPECT_FLOAT_EQ(frames[3].x, frames[0].x);
}

// Inside a run written right to left the caret stands at the right of the character after
// it, its leading edge; where the run meets text read left to right, beside that text.
TEST(FieldEditing, TheCaretIsDrawnAtTheLeadingEdgeOfTheCharacterAfterIt) {
    FieldHarness f;
    // "ab שלום cd", the caret between ל and ו.
    f.set("line", "ab \u05E9\u05DC|\u05D5\u05DD cd");
    const auto frames = f.h.menus->fields().characterFrames("line");
    ASSERT_EQ(frames.size(), 10u);
    const auto caret = f.h.menus->textInputRect();
    ASSERT_TRUE(caret);
    EXPECT_FLOAT_EQ(caret->x, frames[5].maxX());
    // After the space before the word: beside the space, not at the word's far end.
    f.set("line", "ab |\u05E9\u05DC\u05D5\u05DD cd");
    EXPECT_FLOAT_EQ(f.h.menus->textInputRect()->x, frames[2].maxX());
}

// The estimate, counting what the fields measure.
class FieldEditingCountingMeasure final : public TextMeasure {
public:
    float width(std::string_view text, float size, float tracking, FontFace face) const override {
        if (face == FontFace::mono) ++fieldMeasures;
        return estimate.width(text, size, tracking, face);
    }
    float lineHeight(float size) const override { return estimate.lineHeight(size); }

    EstimatedTextMeasure estimate;
    mutable int fieldMeasures = 0;
};

TEST(FieldEditing, AFieldIsPlacedWhenItsTextChangesNotByMeasuringEveryFrame) {
    MenuHarness h;
    h.app->settings().setPlayerName("Ann Lee");
    FieldEditingCountingMeasure fonts;
    MenuController menus(*h.app, fonts);
    const ViewSize size{1280, 800};
    menus.update(size, h.now);
    // Frame after frame with nothing new, the name is not measured again.
    fonts.fieldMeasures = 0;
    for (int i = 0; i < 3; ++i) menus.update(size, h.now);
    EXPECT_EQ(fonts.fieldMeasures, 0);
    // A new name is placed once.
    h.app->settings().setPlayerName("Ann Leeds");
    menus.update(size, h.now);
    EXPECT_GT(fonts.fieldMeasures, 0);
    EXPECT_EQ(menus.fields().characterFrames("network.name").size(), 9u);
    fonts.fieldMeasures = 0;
    menus.update(size, h.now);
    EXPECT_EQ(fonts.fieldMeasures, 0);
}

TEST(FieldEditing, TheTextViewScrollsToKeepTheCaretInSight) {
    FieldHarness f;
    std::string many;
    for (int i = 0; i < 12; ++i) many += "row " + std::to_string(i) + "\n";
    f.set("lines", many + "last|");
    // Scrolled by whole rows of the estimate's line, the field showing as many as it may.
    const auto rows = [](std::size_t n) {
        return static_cast<float>(n) * fieldLineHeight(EstimatedTextMeasure());
    };
    auto look = f.h.menus->fields().look("lines");
    ASSERT_TRUE(look);
    EXPECT_EQ(look->scrollY, rows(13u - fieldMaximumLines));
    f.h.menus->key(MenuKey::home, withCtrl);
    look = f.h.menus->fields().look("lines");
    EXPECT_EQ(look->scrollY, rows(0));
    for (int i = 0; i < 7; ++i) f.h.menus->key(MenuKey::down);
    look = f.h.menus->fields().look("lines");
    EXPECT_EQ(look->scrollY, rows(2));
}

// Events as SDL delivers them from an input method: compositions while the player types,
// then the committed text.
SDL_Event fieldTextEditing(const char* text, int start) {
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    std::snprintf(event.edit.text, sizeof event.edit.text, "%s", text);
    event.edit.start = start;
    event.edit.length = 0;
    return event;
}
SDL_Event fieldTextInput(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::snprintf(event.text.text, sizeof event.text.text, "%s", text);
    return event;
}
TEST(FieldEditing, AnInputMethodsCompositionShowsAtTheCaretUntilItIsCommittedThere) {
    MenuHarness h;
    h.app->settings().setPlayerName("Ann");
    MenuOverlay overlay(*h.app);
    MenuController& menus = overlay.controller();
    const ViewSize size{1280, 800};
    overlay.update(size, h.now);
    // Nothing to compose into before a field has the keyboard.
    EXPECT_FALSE(overlay.handleEvent(fieldTextEditing("に", 1)));
    EXPECT_FALSE(menus.textInputRect());
    const auto& layer = *menus.layer("menu");
    const Rect field = layer.geometry.toWindow(menus.control("network.name")->frame);
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.clicks = 1;
    down.button.x = static_cast<int>(field.maxX() - 4);
    down.button.y = static_cast<int>(field.y + field.height / 2);
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    ASSERT_TRUE(overlay.handleEvent(down));
    ASSERT_TRUE(overlay.handleEvent(up));
    overlay.update(size, h.now);
    ASSERT_EQ(menus.focused(), "network.name");
    // The caret between "A" and "nn".
    ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_HOME)));
    ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_RIGHT)));
    overlay.update(size, h.now);
    const std::optional<Rect> before = menus.textInputRect();
    ASSERT_TRUE(before);
    EXPECT_TRUE(field.contains(before->x, before->y + 1));

    // As SDL hands over what IBus with Anthy composes while "nihon" is typed.
    for (const char* text : {"n", "に", "にh", "にほ", "にほn", "にほん"}) {
        ASSERT_TRUE(overlay.handleEvent(fieldTextEditing(text, 0)));
        overlay.update(size, h.now);
    }
    EXPECT_EQ(h.app->settings().playerName(), "Ann");
    ASSERT_TRUE(menus.fields().composition());
    EXPECT_EQ(menus.fields().composition()->text, "にほん");
    const auto look = menus.fields().look("network.name");
    ASSERT_TRUE(look);
    EXPECT_EQ(look->text, "Aにほんnn");
    EXPECT_EQ(look->compositionStart, 1u);
    EXPECT_EQ(look->compositionEnd, 1u + std::string("にほん").size());
    EXPECT_EQ(look->selection.caret, look->compositionEnd);
    // The candidates follow the composition's cursor.
    const std::optional<Rect> composing = menus.textInputRect();
    ASSERT_TRUE(composing);
    EXPECT_GT(composing->x, before->x);

    // A composition too long for one event comes in pieces, each from where it starts.
    ASSERT_TRUE(overlay.handleEvent(fieldTextEditing("にほんごのなまえをに", 0)));
    ASSERT_TRUE(overlay.handleEvent(fieldTextEditing("ゅうりょく", 10)));
    EXPECT_EQ(menus.fields().composition()->text, "にほんごのなまえをにゅうりょく");
    ASSERT_TRUE(overlay.handleEvent(fieldTextEditing("日本", 0)));
    EXPECT_EQ(menus.fields().composition()->text, "日本");

    // The input method ends the composition and commits its choice at the caret.
    ASSERT_TRUE(overlay.handleEvent(fieldTextEditing("", 0)));
    ASSERT_TRUE(overlay.handleEvent(fieldTextInput("日本")));
    overlay.update(size, h.now);
    EXPECT_EQ(h.app->settings().playerName(), "A日本nn");
    EXPECT_FALSE(menus.fields().composition());
    EXPECT_EQ(menus.fields().selection("network.name")->caret, std::string("A日本").size());

    // Editing keys from SDL with their modifiers: select all and cut.
    ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_a, KMOD_LCTRL)));
    ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_LEFT, KMOD_LSHIFT)));
    overlay.update(size, h.now);
    EXPECT_EQ(menus.fields().selection("network.name"),
              (FieldSelection{0, std::string("A日本n").size()}));

    // A composition goes with the focus.
    ASSERT_TRUE(overlay.handleEvent(fieldTextEditing("か", 1)));
    ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_TAB)));
    overlay.update(size, h.now);
    EXPECT_FALSE(menus.fields().composition());
    EXPECT_FALSE(menus.textInputRect());
}

}  // namespace
}  // namespace rf::menus
