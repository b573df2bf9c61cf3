#pragma once

// What a menu screen is made of: a tree of plain nodes that says what shows, how it is laid
// out, what each control does and how a screen reader reads it. The screens build a fresh
// tree every frame from the app model; the layout fills in each node's frame; the drawing
// and the input handling only read the laid-out tree.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "App/Menus/Fields/FieldLimit.hpp"
#include "WireframeRenderer/Math/VectorMath.hpp"

namespace rf::menus {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    float maxX() const { return x + width; }
    float maxY() const { return y + height; }
    bool contains(float px, float py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool operator==(const Rect&) const = default;
};

struct Insets {
    float top = 0, left = 0, bottom = 0, right = 0;
    static Insets all(float v) { return {v, v, v, v}; }
    static Insets sides(float horizontal, float vertical) {
        return {vertical, horizontal, vertical, horizontal};
    }
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

enum class NodeKind {
    vstack,
    hstack,
    spacer,      // flexible gap of at least `minWidth`
    strokeText,  // a line in the stroke font
    label,       // one line in the system font (MenuLabel)
    note,        // wrapped, centred lines in the system font (MenuNote)
    panel,       // WirePanel around its one child
    rule,        // the thin line of a section header
    square,      // a filled square (scoreboard team mark)
    button,      // WireButton
    option,      // one option of a WireSelector
    switchRow,   // WireSwitch
    textField,   // WireTextField
};

// Across a stack: leading edge or centre; down a row: top or centre.
enum class Align { leading, center };

// Accessibility traits, as a bit set.
enum Trait : std::uint32_t {
    noTraits = 0,
    isButton = 1u << 0,
    isHeader = 1u << 1,
    isSelected = 1u << 2,
    isToggle = 1u << 3,
    isTextField = 1u << 4,
    isStaticText = 1u << 5,
    isNotEnabled = 1u << 6,
    // A message read out when it appears (a join request, why a match ended).
    announces = 1u << 7,
};

constexpr float unlimited = std::numeric_limits<float>::infinity();

struct Node {
    NodeKind kind = NodeKind::vstack;
    // Stable identity within the screen, for focus, hover and animations.
    std::string id;

    // --- Layout ---
    float spacing = 0;
    Align align = Align::center;
    Insets padding;
    float fixedWidth = -1;  // exactly this wide when >= 0
    float maxWidth = unlimited;
    float minWidth = 0;
    float minHeight = 0;
    bool fillWidth = false;  // as wide as offered
    std::vector<Node> children;

    // --- Content ---
    std::string text;         // stroked texts hold the sanitised form
    std::string placeholder;  // a text field's title, shown while its text is empty
    float textSize = 0;       // stroke height or font size, points
    float weight = 0;         // stroke line width, points
    Float4 color{1, 1, 1, 1};
    bool glow = false;
    bool pulsing = false;  // fades between 45 % and full opacity
    bool bold = false;     // system-font text in the bold face
    // A stroked text no wider than it is offered (a name another machine chose, in a column
    // beside controls): laid out at most that wide, drawn from its leading edge, and what does
    // not fit is cut off at its frame.
    bool clipped = false;
    // In a row too narrow for all its items, this one gives up room first: down to the widest
    // of its own items that are not `clipped` texts, which are cut to what is left (a name
    // beside controls gives way before they do). A `clipped` text on its own gives up all of
    // it.
    bool yields = false;
    bool opaque = false;  // a panel that hides what lies under it
    float opacity = 1;

    // --- Controls ---
    bool prominent = false;
    bool compact = false;
    bool selected = false;
    bool isOn = false;
    bool enabled = true;
    std::function<void()> action;
    // The text field's edit: the new text.
    std::function<void(std::string)> edit;
    // A text field that wraps its text and grows from 3 to 6 lines; it keeps line breaks.
    bool multiline = false;
    // The most text a text field holds, whichever way text comes into it (typed, pasted, a
    // screen reader's); none leaves the bound to its edit.
    FieldLimit limit;
    // The selector an option belongs to: its options are one stop for the focus, and the
    // arrows move the selection among them.
    std::string group;

    // --- Accessibility ---
    std::string accessibilityLabel;
    std::string accessibilityValue;
    // What a screen reader reads after the name: a screen's content in words.
    std::string accessibilityDescription;
    std::uint32_t traits = noTraits;
    // A label shown beside a control: the control's id. A screen reader then reads the two
    // together, as it reads a GTK label and its mnemonic widget, while the control keeps its
    // own accessibility label.
    std::string labelFor;

    // --- Filled in by the layout ---
    Rect frame;
    // A note's or a multi-line field's lines after wrapping; a note's lines that end inside a
    // word and show a hyphen after them.
    std::vector<std::string> lines;
    std::vector<bool> hyphens;
    // Where each of a note's lines starts in its text, as byte offsets, the first at 0.
    std::vector<std::size_t> lineStarts;

    bool isControl() const {
        return kind == NodeKind::button || kind == NodeKind::option ||
               kind == NodeKind::switchRow || kind == NodeKind::textField;
    }
};

// Calls `visit(node)` for the node and every descendant, parents first.
template <typename N, typename Visit>
void forEachNode(N& node, Visit&& visit) {
    visit(node);
    for (auto& child : node.children) forEachNode(child, visit);
}

// The first node with this id, or null.
const Node* findNode(const Node& root, std::string_view id);

// The controls in reading order.
std::vector<const Node*> controls(const Node& root);

}  // namespace rf::menus
