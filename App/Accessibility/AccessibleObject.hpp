#pragma once

// The GObject side of the accessible objects, for this library's sources alone: the object
// every element is mirrored by, the element it holds, and what it is in ATK's terms. Every
// object is an AtkComponent; a button's type adds AtkAction, a switch's AtkValue too, and the
// text types of AccessibleText.hpp AtkText (and a field's AtkEditableText): a screen reader
// offers text, a value or an action wherever the object's type has them.

#include <atk/atk.h>

#include <vector>

#include "App/Accessibility/AccessibleActions.hpp"
#include "App/Accessibility/AccessibleTree.hpp"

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

// The object types of every element, of a window (AtkWindow), of a button (AtkAction) and of a
// switch (a button with AtkValue).
GType baseType();
GType windowType();
GType buttonType();
GType toggleType();
AtkRole atkRole(Role role);

// The type module through which our types get their interfaces (see AccessibleObject.cpp).
GTypeModule* interfaceModule();

// Every state an element can have, and the ATK states standing for each.
inline constexpr State allStates[] = {enabled,   focusable,  focused, selectable, selected,
                                      checkable, checked,    showing, visible,    editable,
                                      multiLine, singleLine, modal,   active};
std::vector<AtkStateType> atkStates(State state);

// A box in window points as the object's coordinates of this type have it.
menus::Rect inCoordinates(gpointer object, menus::Rect r, AtkCoordType coordinates);

}  // namespace rf::access

// G_IMPLEMENT_INTERFACE, the interface added through the interface module.
#define RF_IMPLEMENT_INTERFACE(TYPE_IFACE, iface_init)            \
    {                                                             \
        GTypeModule* type_module = rf::access::interfaceModule(); \
        G_IMPLEMENT_INTERFACE_DYNAMIC(TYPE_IFACE, iface_init)     \
    }
