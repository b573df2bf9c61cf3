#pragma once

// What assistive technologies ask of the app through the accessible objects: the app's side,
// which the objects call and the bridge implements.

#include <string>

#include "App/Menus/Control/MenuController.hpp"

namespace rf::access {

class AccessibleActions {
public:
    virtual ~AccessibleActions() = default;
    // The control's one action, as the Enter key does it.
    virtual void click(const std::string& control) = 0;
    // The keyboard's focus brought to the control, as Tab brings it, when it takes input now.
    virtual void focus(const std::string& control) = 0;
    // The field's whole new text.
    virtual void replaceText(const std::string& control, std::string text) = 0;
    // Puts the field's caret and selection (byte offsets into its text); whether it took them.
    virtual bool select(const std::string& control,
                        menus::MenuController::FieldSelection selection) = 0;
    // Where the window stands on the screen, in its own points.
    virtual menus::Rect windowOnScreen() const = 0;
    // An assistive technology looked at an object's states: it knows the app is there.
    virtual void readerLooked() {}
};

}  // namespace rf::access
