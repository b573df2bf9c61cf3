#pragma once

// What assistive technologies ask of the app through the accessible objects: the app's side,
// which the objects call and the bridge implements.

#include <optional>
#include <string>

#include "App/Menus/Control/MenuController.hpp"

namespace rf::access {

class AccessibleActions {
public:
    virtual ~AccessibleActions() = default;
    // The control's one action, as the Enter key does it; whether the app took it.
    virtual bool click(const std::string& control) = 0;
    // A reader's edits of a field's text, and where it puts the caret, each made to the text as
    // it stands when the app makes it, never to a copy the reader saw, through the field's own
    // editing (its rules, its limit, one step of its history). Offsets count characters, and
    // land where GTK's widgets put them (`ReaderOffsets`).
    // `text` put in at `at`: the position the call hands back.
    virtual int insertText(const std::string& control, int at, std::string text) = 0;
    // The characters from `from` to `to` taken out; whether any went.
    virtual bool deleteText(const std::string& control, int from, int to) = 0;
    // The keyboard's focus brought to the control, as Tab brings it, when it takes input now.
    virtual void focus(const std::string& control) = 0;
    // The field's whole new text.
    virtual void replaceText(const std::string& control, std::string text) = 0;
    // How a reader puts a selection: the caret alone; a selection in place of the one that
    // stands; a selection where none stands. A GTK entry and text view refuse the last two
    // otherwise.
    enum class Selecting { caret, replacing, adding };
    // The caret at `caret` and the selection from `anchor` to it; whether the field took them.
    virtual bool select(const std::string& control, int anchor, int caret, Selecting how) = 0;
    // The selection goes and the caret stays where it stands; whether the field took it.
    virtual bool deselect(const std::string& control) = 0;
    // Where the window stands on the screen, in its own points.
    virtual menus::Rect windowOnScreen() const = 0;
    // An assistive technology looked at an object's states: it knows the app is there.
    virtual void readerLooked() {}
};

}  // namespace rf::access
