/*
 * Builds the nodes of a menu tree: stroked and system-font texts, stacks, spacers, panels and the
 * four kinds of control. Each builder sets the node's kind, look, layout defaults and what a
 * screen reader reads. Controls carry their title as one child (a stroked text, or a label for a
 * switch) and keep the action or edit passed in, for the input handling to call. Stroked texts are
 * sanitised for the stroke font first, and their spoken label is capitalised.
 */
#include "App/Menus/Kit/MenuWidgets.hpp"

#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf::menus {

Node strokeText(std::string_view text, float height, Float4 color, float weight, bool glow) {
    Node node;
    node.kind = NodeKind::strokeText;
    // The stroke font draws only the sanitised form, and the label below is capitalised from it,
    // so what is read matches what is drawn.
    node.text = StrokeTypeface::sanitize(text);
    node.textSize = height;
    node.color = color;
    node.weight = weight;
    node.glow = glow;
    node.accessibilityLabel = capitalized(node.text);
    node.traits = isStaticText;
    return node;
}

Node nameText(std::string_view name, float height, Float4 color, float weight, bool glow) {
    Node node = strokeText(name, height, color, weight, glow);
    // A name is read from the text as given rather than its sanitised form, so a screen reader
    // still reads the characters the stroke font changes or drops.
    node.accessibilityLabel = capitalized(name);
    return node;
}

Node menuLabel(std::string text, float size, Float4 color) {
    Node node;
    node.kind = NodeKind::label;
    node.accessibilityLabel = text;
    node.text = std::move(text);
    node.textSize = size;
    node.color = color;
    node.traits = isStaticText;
    return node;
}

Node menuNote(std::string text, Float4 color) {
    Node node;
    node.kind = NodeKind::note;
    node.accessibilityLabel = text;
    node.text = std::move(text);
    // Notes are always set at 12 points; only their colour varies.
    node.textSize = 12;
    node.color = color;
    node.traits = isStaticText;
    return node;
}

Node pulsingStrokeText(std::string_view text) {
    Node node = strokeText(text, 10, menuStyle().hudDim, 1.3f, false);
    node.pulsing = true;
    return node;
}

Node sectionHeader(std::string_view title) {
    Node rule;
    rule.kind = NodeKind::rule;
    rule.color = withOpacity(menuStyle().obstacleLine, 0.55f);
    rule.fillWidth = true;
    // The rule and the row both fill their width, so the line stretches over what the title leaves
    // of the row.
    Node row = hstack(10, strokeText(title, 10, menuStyle().hud, 1.4f, true), std::move(rule));
    row.fillWidth = true;
    row.traits = isHeader;
    // Sanitised as the title's stroked text is, so the header reads what it shows.
    row.accessibilityLabel = capitalized(StrokeTypeface::sanitize(title));
    return row;
}

Node wirePanel(float padding, Node content) {
    Node panel;
    panel.kind = NodeKind::panel;
    panel.padding = Insets::all(padding);
    panel.children.push_back(std::move(content));
    // The panel's one child stands at its leading edge.
    panel.align = Align::leading;
    return panel;
}

Node vstack(float spacing, Align align, std::vector<Node> children) {
    Node node;
    node.kind = NodeKind::vstack;
    node.spacing = spacing;
    node.align = align;
    node.children = std::move(children);
    return node;
}

Node hstack(float spacing, std::vector<Node> children) {
    Node node;
    node.kind = NodeKind::hstack;
    node.spacing = spacing;
    node.children = std::move(children);
    return node;
}

Node spacer(float minWidth) {
    Node node;
    node.kind = NodeKind::spacer;
    node.minWidth = minWidth;
    return node;
}

Node wireButton(std::string id, std::string_view title, bool prominent, bool compact,
                bool fullWidth, std::function<void()> action) {
    Node node;
    node.kind = NodeKind::button;
    node.id = std::move(id);
    node.prominent = prominent;
    node.compact = compact;
    node.fillWidth = fullWidth;
    // A full-size button is at least 130 points wide; a compact one is only as wide as its padded
    // title.
    node.minWidth = compact ? 0 : 130;
    node.padding = compact ? Insets::sides(12, 7) : Insets::sides(22, 11);
    node.action = std::move(action);
    node.children.push_back(
        strokeText(title, compact ? 10 : 13, menuStyle().hud, compact ? 1.4f : 1.7f, true));
    // Read from the child's sanitised text, as it is drawn.
    node.accessibilityLabel = capitalized(node.children.front().text);
    node.traits = isButton;
    return node;
}

Node selectorOption(const std::string& id, const std::string& title, const std::string& label,
                    bool selected, std::function<void()> action) {
    const RenderStyle& style = menuStyle();
    Node node;
    node.kind = NodeKind::option;
    node.id = id;
    node.selected = selected;
    node.fillWidth = true;
    node.padding = Insets::sides(6, 7);
    node.action = std::move(action);
    node.children.push_back(
        strokeText(label, 9.5f, selected ? style.hud : style.hudDim, 1.3f, selected));
    // The selector's title, then the option, for example "Mode" and "duel" read as "Mode: Duel".
    node.accessibilityLabel = title + ": " + capitalized(label);
    // Traits are a bit set: a selected option is both a button and selected.
    node.traits = isButton | (selected ? isSelected : noTraits);
    return node;
}

Node wireSwitch(std::string id, std::string title, bool isOn, std::function<void(bool)> set,
                bool enabled) {
    Node node;
    node.kind = NodeKind::switchRow;
    node.id = std::move(id);
    node.isOn = isOn;
    node.enabled = enabled;
    node.fillWidth = true;
    node.padding = Insets::sides(6, 5);
    node.minHeight = 18 + 10;
    node.align = Align::leading;
    // The action asks for the opposite of the state this tree was built with. Because trees are
    // rebuilt every frame, the next tree captures the new state.
    node.action = [set = std::move(set), isOn] { set(!isOn); };
    Node label = menuLabel(title, 13, withOpacity(menuStyle().hud, 0.85f));
    node.children.push_back(std::move(label));
    node.accessibilityLabel = std::move(title);
    // Spoken as "On" or "Off", since the switch draws its state, not as text.
    node.accessibilityValue = isOn ? "On" : "Off";
    node.traits = isButton | isToggle | (enabled ? noTraits : isNotEnabled);
    return node;
}

Node wireTextField(std::string id, std::string title, std::string text,
                   std::function<void(std::string)> edit) {
    Node node;
    node.kind = NodeKind::textField;
    node.id = std::move(id);
    node.padding = Insets::sides(10, 7);
    node.accessibilityLabel = title;
    node.accessibilityValue = text;
    node.text = std::move(text);
    node.edit = std::move(edit);
    // A new field is capped at the shared character limit, however its text comes in.
    node.limit = {fieldCharacterLimit};
    // The title is both the spoken name and the placeholder shown while the text is empty.
    node.placeholder = std::move(title);
    node.traits = isTextField;
    return node;
}

}  // namespace rf::menus
