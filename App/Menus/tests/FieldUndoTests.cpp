// Undo and redo in the text fields, as GTK 4's text view keeps its history: every edit comes
// back whole, however long; typing is one step per word, each word with the spaces typed
// before it; a replacement is one step; and undo and redo put back the caret and selection
// from before and after the step.

#include <gtest/gtest.h>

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
        {"typing over a selection is one step",
         "line",
         "a^b|c",
         {{{type("x")}, "ax|c"}, {{undo}, "a^b|c"}, {{redo}, "ax|c"}, {{undo}, "a^b|c"}}},
        {"typing after a replacement is a step of its own",
         "line",
         "a^b|c",
         {{typeEach("xy"), "axy|c"}, {{undo}, "ax|c"}, {{undo}, "a^b|c"}}},
        {"a thousand characters deleted come back",
         "lines",
         "|" + thousand,
         {{{press(K::selectAll, withCtrl), press(K::deleteBackward)}, "|"},
          {{undo}, "^" + thousand + "|"},
          {{redo}, "|"},
          {{undo}, "^" + thousand + "|"}}},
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
         {{{press(K::cut, withCtrl)}, "hello |"}, {{undo}, "hello ^world|"}, {{redo}, "hello |"}}},
        {"a paste over a selection is one step",
         "line",
         "hello ^world|",
         {{{press(K::paste, withCtrl)}, "hello PASTE|"},
          {{undo}, "hello ^world|"},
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
