#pragma once

// What a screen reader is shown of the menus: a tree of accessible elements described from
// the menus' laid-out layers, without any toolkit. Layout-only nodes (stacks, gaps, rules)
// leave no element of their own; a control is one element with its caption as its name, and
// a label shown beside a control names it (label-for, labelled-by) and stands on its line.
// Every element has a key that stays the same while its node stays on screen, so the
// bridge keeps one accessible object per key across rebuilds; a text without an id keys by
// its place, so a line whose words change stays one object that is renamed. While the game's
// window has the keyboard the frame is active, and with it the topmost screen or dialog over
// the arena: what a screen reader announces as the window the player is in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "App/Menus/Control/MenuController.hpp"

namespace rf::access {

enum class Role {
    frame,         // the game's window
    panel,         // the main menu, a wire panel on a screen, the join requests
    dialog,        // a screen over the arena (pause, round over, joining), the sheet, its dialog
    canvas,        // the arena while a match has the keyboard
    notification,  // a message read out when it appears: a join request, a menu message
    heading,       // a section header or a sheet's title
    label,         // a text or note
    pushButton,    // a button
    toggleButton,  // a switch
    radioButton,   // one option of a selector row
    entry,         // a text field
};

enum State : std::uint32_t {
    enabled = 1u << 0,
    focusable = 1u << 1,
    focused = 1u << 2,
    selectable = 1u << 3,
    selected = 1u << 4,
    checkable = 1u << 5,
    checked = 1u << 6,
    // In sight: the element's rectangle meets the part of its layer's window the player sees
    // (`showsIn`), as GTK tells a widget in a scrolled window. The focus and what holds it
    // always: the keyboard scrolls the focus into sight, and a reader follows it.
    showing = 1u << 7,
    editable = 1u << 8,
    multiLine = 1u << 9,
    singleLine = 1u << 10,
    modal = 1u << 11,
    active = 1u << 12,
    // Shown by the menus, wherever it stands: every element.
    visible = 1u << 13,
};

struct Element {
    std::string key;
    Role role = Role::label;
    std::string name;
    // The spoken value: a switch's "On" or "Off".
    std::string value;
    // What a reader reads after the name and role: a dialog's content in words, the arena's
    // hint.
    std::string description;
    // An entry's text, or a text's (a label's, a heading's, a note's) as it is read.
    std::string text;
    // An entry's caret and selection, as byte offsets into its text.
    menus::MenuController::FieldSelection selection;
    // Where each code point of an entry's text, or of a label's or a note's (drawn in the system
    // font, or a stroked text's), stands, in window points; and, a label's or a note's, whether
    // it is read right to left.
    std::vector<menus::Rect> characterBounds;
    std::vector<bool> rightToLeft;
    // Where each line an entry or a note draws starts, as byte offsets into its text, the first
    // at 0: a multi-line field's or a note's rows as it wraps them, which a reader reads line by
    // line (none: one line).
    std::vector<std::size_t> lineStarts;
    // The menus' id of the control behind the element; empty for texts and panels.
    std::string control;
    // A label and the control it names, by their keys: a reader reads the two together.
    std::string labelFor;
    std::string labelledBy;
    std::uint32_t states = 0;
    // In window points. A layer's is the part of the window it shows in.
    menus::Rect bounds;
    std::vector<Element> children;

    bool has(State state) const { return (states & state) != 0; }
    bool operator==(const Element&) const = default;
};

struct WindowDescription {
    std::string title;
    float width = 0;
    float height = 0;
    bool active = false;
    // The arena's description while a match has the keyboard: what the hint over it says
    // while it shows, else empty.
    std::string arenaDescription;
};

// The window with one element per layer of what the menus show, bottom first.
Element describeWindow(const menus::MenuController& menus, const WindowDescription& window);

// Whether an element at `bounds` shows in `area`: the two meet, their edges included, as GTK
// 3 tells a widget in a scrolled viewport showing (gtk_showing_reference.tsv holds what it
// did); so an element half in sight shows, and one of no size shows where it stands inside.
bool showsIn(const menus::Rect& bounds, const menus::Rect& area);

// The element with this key anywhere in the tree, or null.
const Element* findElement(const Element& root, std::string_view key);

// The role's name as the tests and the logs spell it.
std::string_view name(Role role);

}  // namespace rf::access
