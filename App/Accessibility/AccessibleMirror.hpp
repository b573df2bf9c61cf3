#pragma once

// The accessible objects that assistive technologies read: one ATK object per element of the
// described tree, kept in step with each new description. An element whose key stays keeps
// its object, so a screen reader's place survives a rebuild of the menus; only what differs
// is changed and announced (names, texts, states, children added and removed, the active
// window, focus, messages). A label and the control it names point at each other through
// ATK's relations. The GObject side stays inside this library's sources.

#include <memory>
#include <string>
#include <string_view>

#include "App/Accessibility/AccessibleTree.hpp"

struct _AtkObject;

namespace rf::access {

// What assistive technologies ask of the app through the objects.
class AccessibleActions {
public:
    virtual ~AccessibleActions() = default;
    // The control's one action, as the Enter key does it.
    virtual void click(const std::string& control) = 0;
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

class AccessibleMirror final {
public:
    // `actions` must outlive the mirror. The application object is named `applicationName`.
    AccessibleMirror(std::string applicationName, AccessibleActions& actions);
    ~AccessibleMirror();
    AccessibleMirror(const AccessibleMirror&) = delete;
    AccessibleMirror& operator=(const AccessibleMirror&) = delete;

    // Brings the objects in line with the window's new description.
    void update(const Element& window);
    // Tells the active window and the focus once more, as if they had just come: for a
    // reader that could not hear them when they did.
    void announceAgain();

    // The application object, the root of everything; owned by the mirror.
    _AtkObject* application() const;
    // The object of the element with this key, or null; owned by the mirror.
    _AtkObject* object(std::string_view key) const;

private:
    struct Objects;
    std::unique_ptr<Objects> objects_;
};

}  // namespace rf::access
