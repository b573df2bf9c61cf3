#pragma once

// The objects whose text a reader reads (AtkText), for this library's sources alone: a field's,
// which a reader also edits (AtkEditableText), and a label's or a heading's, read by its lines
// as a GTK label's. Offsets count characters; the text, caret, selection, character boxes and
// lines come from the element, and an edit goes to the app as the field's whole new text.

#include <atk/atk.h>

#include "App/Accessibility/AccessibleObject.hpp"

namespace rf::access {

// A field's object type (a button's, with AtkText and AtkEditableText) and a label's (AtkText).
GType entryType();
GType labelType();

// A field's change, told as a GTK entry tells it: what went, whether the selection changed,
// what came (only what changed, where it changed: a reader echoes the character typed),
// and where the caret went, only when it moved.
void tellTextChange(AtkObject* object, const Element& before, const Element& after);

}  // namespace rf::access
