#pragma once

// The GObject side of the accessible objects, for this library's sources alone: the object
// every element is mirrored by, the element it holds, and what it is in ATK's terms. Every
// object is an AtkComponent; a button's type adds AtkAction, a switch's AtkValue too, and a
// field's AtkText and AtkEditableText (AccessibleText.hpp): a screen reader offers text, a
// value or an action wherever the object's type has them.

#include <atk/atk.h>

#include <vector>

#include "App/Accessibility/AccessibleMirror.hpp"

namespace rf::access {
struct AccessibleData;
}

extern "C" {
struct RfAccessible {
    AtkObject parent;
    rf::access::AccessibleData* data;
};
}

namespace rf::access {

struct AccessibleData {
    Element element;  // without its children
    // Null once the object is retired: it then answers as defunct and does nothing.
    AccessibleActions* actions = nullptr;
    std::vector<AtkObject*> children;  // owned references
};

inline AccessibleData& dataOf(gpointer object) {
    return *reinterpret_cast<RfAccessible*>(object)->data;
}

// Whether the object is an element's (or the application's) object of ours.
bool isElementObject(gpointer object);

// The object type that has the role's interfaces; an element keeps its object while its key
// and this type stay.
GType typeFor(Role role);
AtkRole atkRole(Role role);

// Every state an element can have, and the ATK states standing for each.
inline constexpr State allStates[] = {enabled,   focusable,  focused, selectable, selected,
                                      checkable, checked,    showing, visible,    editable,
                                      multiLine, singleLine, modal,   active};
std::vector<AtkStateType> atkStates(State state);

// A box in window points as the object's coordinates of this type have it.
menus::Rect inCoordinates(gpointer object, menus::Rect r, AtkCoordType coordinates);

}  // namespace rf::access
