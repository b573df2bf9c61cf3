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

#include "App/Accessibility/AccessibleActions.hpp"
#include "App/Accessibility/AccessibleTree.hpp"

struct _AtkObject;

namespace rf::access {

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
