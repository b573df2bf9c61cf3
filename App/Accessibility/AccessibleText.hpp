#pragma once

// A field's object as a reader reads and edits it (AtkText, AtkEditableText), for this
// library's sources alone: offsets count characters, the field's text, caret, selection,
// character boxes and lines come from its element, and an edit goes to the app as the field's
// whole new text.

#include <atk/atk.h>

#include "App/Accessibility/AccessibleTree.hpp"

namespace rf::access {

void textInit(AtkTextIface* iface);
void editableTextInit(AtkEditableTextIface* iface);

// A field's change, told as a GTK entry tells it: what went, whether the selection changed,
// what came (only what changed, where it changed: a reader echoes the character typed),
// and where the caret went, only when it moved.
void tellTextChange(AtkObject* object, const Element& before, const Element& after);

}  // namespace rf::access
