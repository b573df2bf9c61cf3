// Undo and redo in the text fields, as GTK 4's text view keeps its history: every edit comes
// back whole, however long; typing is one step per word, each word with the spaces typed
// before it; a paste over a selection is one step, and a selection typed over one of its own
// after the words typed in its place; undo puts back the caret from before the step, and a
// selection the step took away selected again with the caret at its start; redo puts back the
// caret from after it. (gtk_field_reference.py, beside this file, measures them again: its
// undo suite, "C.view" and "C.entry".)

#include <gtest/gtest.h>

#include <functional>

#include "App/Menus/Fields/FieldHistory.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;

// Each character of `text` typed on its own key, as SDL hands typing over.
std::vector<FieldInput> typeEach(std::string_view text) {
    std::vector<FieldInput> inputs;
    rf::text::forEachGrapheme(text,
                              [&](std::string_view c) { inputs.push_back(type(std::string(c))); });
    return inputs;
}

const FieldInput undo = press(MenuKey::undo, withCtrl);
const FieldInput redo = press(MenuKey::redo, withShiftCtrl);

struct UndoStep {
    std::vector<FieldInput> inputs;
    std::string after;
};

struct UndoCase {
    const char* what;
    const char* field;
    std::string before;
    std::vector<UndoStep> steps;
    std::string clipboard = {};
};

TEST(FieldUndo, EveryEditComesBackWholeAndGoesAgainWithItsCaretAndSelection) {
    using K = MenuKey;
    const std::string thousand(1000, 'k');
    const std::string fourThousand(4000, 'f');
    const UndoCase cases[] = {
        {"typing is one step per word, each with the spaces before it",
         "lines",
         "|",
         {{typeEach("hello world"), "hello world|"},
          {{undo}, "hello|"},
          {{undo}, "|"},
          {{undo}, "|"},
          {{redo}, "hello|"},
          {{press(K::redo, withCtrl)}, "hello world|"},
          {{redo}, "hello world|"}}},
        {"a name typed goes with one undo",
         "line",
         "|",
         {{typeEach("Bob"), "Bob|"}, {{undo}, "|"}}},
        {"two spaces go with the word after them",
         "lines",
         "|",
         {{typeEach("one two  three"), "one two  three|"},
          {{undo}, "one two|"},
          {{undo}, "one|"},
          {{undo}, "|"}}},
        {"punctuation stays with its word",
         "lines",
         "|",
         {{typeEach("hi, you.ok"), "hi, you.ok|"}, {{undo}, "hi,|"}, {{undo}, "|"}}},
        {"a line break is a step of its own",
         "lines",
         "|",
         {{typeEach("one two"), "one two|"},
          {{press(K::lineBreak)}, "one two\n|"},
          {typeEach("three"), "one two\nthree|"},
          {{undo}, "one two\n|"},
          {{undo}, "one two|"},
          {{undo}, "one|"}}},
        {"a selection typed over comes back after what was typed",
         "line",
         "a^b|c",
         {{{type("x")}, "ax|c"},
          {{undo}, "a|c"},
          {{undo}, "a|b^c"},
          {{redo}, "a|c"},
          {{redo}, "ax|c"},
          {{undo}, "a|c"}}},
        {"a word typed over a selection goes back whole",
         "line",
         "a^b|c",
         {{typeEach("xy"), "axy|c"}, {{undo}, "a|c"}, {{undo}, "a|b^c"}}},
        {"a name typed over a name goes back a word at a time, then the name before",
         "line",
         "^Ana|",
         {{typeEach("Bob Smith"), "Bob Smith|"},
          {{undo}, "Bob|"},
          {{undo}, "|"},
          {{undo}, "|Ana^"},
          {{undo}, "|Ana^"},
          {{redo}, "|"},
          {{redo}, "Bob|"},
          {{redo}, "Bob Smith|"},
          {{redo}, "Bob Smith|"}}},
        {"a thousand characters deleted come back",
         "lines",
         "|" + thousand,
         {{{press(K::selectAll, withCtrl), press(K::deleteBackward)}, "|"},
          {{undo}, "|" + thousand + "^"},
          {{redo}, "|"},
          {{undo}, "|" + thousand + "^"}}},
        {"four thousand characters pasted go again",
         "lines",
         "|",
         {{{press(K::paste, withCtrl)}, fourThousand + "|"},
          {{undo}, "|"},
          {{redo}, fourThousand + "|"}},
         fourThousand},
        {"ctrl+delete undone puts the caret back where it was",
         "line",
         "|hello world",
         {{{press(K::deleteForward, withCtrl)}, "| world"},
          {{undo}, "|hello world"},
          {{redo}, "| world"}}},
        {"ctrl+backspace undone",
         "line",
         "hello world|",
         {{{press(K::deleteBackward, withCtrl)}, "hello |"}, {{undo}, "hello world|"}}},
        {"a run of backspace is one step",
         "line",
         "ab cd|",
         {{{press(K::deleteBackward), press(K::deleteBackward), press(K::deleteBackward),
            press(K::deleteBackward)},
           "a|"},
          {{undo}, "ab cd|"}}},
        {"backspace then delete are two steps",
         "line",
         "hello| world",
         {{{press(K::deleteBackward), press(K::deleteBackward), press(K::deleteForward),
            press(K::deleteForward)},
           "hel|orld"},
          {{undo}, "hel| world"},
          {{undo}, "hello| world"}}},
        {"a cut comes back selected",
         "line",
         "hello ^world|",
         {{{press(K::cut, withCtrl)}, "hello |"}, {{undo}, "hello |world^"}, {{redo}, "hello |"}}},
        {"a paste over a selection is one step",
         "line",
         "hello ^world|",
         {{{press(K::paste, withCtrl)}, "hello PASTE|"},
          {{undo}, "hello |world^"},
          {{redo}, "hello PASTE|"}},
         "PASTE"},
        {"undo with a selection made since puts back the step's own caret",
         "line",
         "|",
         {{typeEach("hello world"), "hello world|"},
          {{press(K::home), press(K::right, withShift), press(K::right, withShift)},
           "^he|llo world"},
          {{undo}, "hello|"},
          {{redo}, "hello world|"}}},
        {"a new edit forgets what was undone, and typing on goes with the word",
         "line",
         "|",
         {{typeEach("ab cd"), "ab cd|"},
          {{undo}, "ab|"},
          {{type("x")}, "abx|"},
          {{redo}, "abx|"},
          {{undo}, "|"}}},
        {"the caret moved between typing starts a new step",
         "line",
         "|",
         {{typeEach("ab"), "ab|"},
          {{press(K::left), type("c")}, "ac|b"},
          {{undo}, "a|b"},
          {{undo}, "|"}}},
    };
    for (const UndoCase& c : cases) {
        SCOPED_TRACE(c.what);
        FieldHarness f;
        f.clipboard = c.clipboard;
        f.set(c.field, c.before);
        for (const UndoStep& step : c.steps) {
            for (const FieldInput& input : step.inputs) f.apply(input);
            EXPECT_EQ(f.marked(c.field), step.after);
        }
    }
}

// The support description's owner cuts what it is given to its limit: undo takes back the
// edit that reached it, and redo gives the text the owner kept.
TEST(FieldUndo, WhatTheOwnerCutsIsWhatRedoGivesAgain) {
    FieldHarness f;
    f.linesKept = 10;
    f.set("lines", "ab|");
    f.clipboard = std::string(20, 'x');
    f.apply(press(MenuKey::paste, withCtrl));
    EXPECT_EQ(f.marked("lines"), "ab" + std::string(8, 'x') + "|");
    f.apply(undo);
    EXPECT_EQ(f.marked("lines"), "ab|");
    f.apply(redo);
    EXPECT_EQ(f.marked("lines"), "ab" + std::string(8, 'x') + "|");
}

// The support description's owner keeps its text as it was when an edit would take it past
// its limit: an edit refused whole is no edit. It leaves no step, so the next undo takes back
// the edit before it, and it forgets nothing that was undone.
TEST(FieldUndo, AnEditTheOwnerRefusesWholeLeavesNoStep) {
    struct Case {
        const char* what;
        std::function<void(FieldHarness&)> refused;
    };
    const Case cases[] = {
        {"a paste", [](FieldHarness& f) { f.apply(press(MenuKey::paste, withCtrl)); }},
        {"a character typed", [](FieldHarness& f) { f.apply(type("e")); }},
        {"an input method's commit", [](FieldHarness& f) { f.apply(type("日本")); }},
        {"a middle click",
         [](FieldHarness& f) {
             const Rect last = f.h.menus->fields().characterFrames("lines").back();
             f.h.menus->middleClick(last.maxX() + 5, last.y + last.height / 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldHarness f;
        f.linesKept = 5;
        f.set("lines", "|");
        for (const FieldInput& input : typeEach("ab cd")) f.apply(input);
        f.clipboard = f.primary = "XYZ";
        c.refused(f);
        EXPECT_EQ(f.marked("lines"), "ab cd|");
        f.apply(undo);
        EXPECT_EQ(f.marked("lines"), "ab|");
        f.apply(redo);
        EXPECT_EQ(f.marked("lines"), "ab cd|");
        f.apply(press(MenuKey::deleteBackward));
        f.apply(undo);
        EXPECT_EQ(f.marked("lines"), "ab cd|");
        c.refused(f);
        f.apply(redo);
        EXPECT_EQ(f.marked("lines"), "ab c|");
    }
}

// A text changed from outside (the settings renaming the player) is not an edit of the
// field's: nothing typed before it can be undone into it.
TEST(FieldUndo, ATextChangedFromOutsideLeavesNothingToUndo) {
    FieldHarness f;
    f.set("line", "|");
    for (const FieldInput& input : typeEach("abc")) f.apply(input);
    f.line = "renamed";
    f.h.refresh();
    f.apply(undo);
    EXPECT_EQ(f.line, "renamed");
    f.apply(redo);
    EXPECT_EQ(f.line, "renamed");
}

TEST(FieldUndo, TheHistoryKeepsItsNewestStepsUpToItsBound) {
    FieldHistory history;
    std::string text;
    for (std::size_t i = 0; i < FieldHistory::maximumSteps + 5; ++i) {
        FieldEdit edit;
        edit.offset = text.size();
        edit.inserted = "x";
        text += "x";
        history.record(edit);
    }
    std::size_t undone = 0;
    while (const auto edit = history.undo()) {
        FieldHistory::apply(text, *edit, false);
        ++undone;
    }
    EXPECT_EQ(undone, FieldHistory::maximumSteps);
    EXPECT_EQ(text, std::string(5, 'x'));
}

}  // namespace
}  // namespace rf::menus
