#include "App/Accessibility/AccessibleTree.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::access {

namespace {

using menus::Node;
using menus::NodeKind;

std::size_t codePointsIn(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::size_t count = 0;
    for (std::int32_t at = 0; at < length; ++count) U8_FWD_1(bytes, at, length);
    return count;
}

// Builds the elements of one layer. Keys come from the menus' ids where a node has one and
// otherwise from the element's parent, its role and its place among the texts of that role
// there, so a text keeps its object while its words change.
class LayerDescriber {
public:
    LayerDescriber(const menus::MenuController& menus, const menus::MenuController::Layer& layer)
        : menus_(menus), layer_(layer), focused_(menus.focused()) {}

    void describeInto(const Node& node, Element& parent, bool inHeader) {
        switch (node.kind) {
        case NodeKind::spacer:
        case NodeKind::rule:
        case NodeKind::square:
            return;
        case NodeKind::button:
        case NodeKind::option:
        case NodeKind::switchRow:
        case NodeKind::textField:
            add(parent, control(node));
            return;
        case NodeKind::strokeText:
        case NodeKind::label:
        case NodeKind::note:
            if (node.accessibilityLabel.empty()) return;
            if ((node.traits & menus::announces) != 0) {
                add(parent, text(node, Role::notification));
                return;
            }
            add(parent, text(node, inHeader || (node.traits & menus::isHeader) != 0 ? Role::heading
                                                                                    : Role::label));
            if (!node.labelFor.empty()) {
                labels_.push_back({parent.children.back().key, node.labelFor});
            }
            return;
        case NodeKind::panel:
        case NodeKind::vstack:
        case NodeKind::hstack:
            break;
        }
        const bool header = (node.traits & menus::isHeader) != 0;
        if (header && !node.accessibilityLabel.empty()) {
            add(parent, text(node, Role::heading));
            return;
        }
        const Node* outerRow = std::exchange(row_, node.kind == NodeKind::hstack ? &node : nullptr);
        if (node.kind == NodeKind::panel) {
            const bool announced = (node.traits & menus::announces) != 0;
            Element panel = element(node, announced ? Role::notification : Role::panel);
            panel.name = node.accessibilityLabel;
            for (const Node& child : node.children) describeInto(child, panel, false);
            add(parent, std::move(panel));
        } else {
            // A header row without a label of its own makes its texts headings.
            for (const Node& child : node.children) describeInto(child, parent, header);
        }
        row_ = outerRow;
    }

    // Each label and the control it names, once the whole layer is described: a control may
    // come after its label. A label whose control does not show names nothing.
    void relateLabels(Element& layer) const {
        for (const LabelFor& pair : labels_) {
            Element* label =
                findWhere(layer, [&](const Element& e) { return e.key == pair.label; });
            Element* named =
                findWhere(layer, [&](const Element& e) { return e.control == pair.control; });
            if (label == nullptr || named == nullptr) continue;
            label->labelFor = named->key;
            named->labelledBy = label->key;
        }
    }

private:
    template <typename Match>
    static Element* findWhere(Element& root, const Match& match) {
        if (match(root)) return &root;
        for (Element& child : root.children) {
            if (Element* found = findWhere(child, match)) return found;
        }
        return nullptr;
    }

    Element element(const Node& node, Role role) {
        Element e;
        e.role = role;
        e.key = node.id;
        e.bounds = layer_.geometry.toWindow(node.frame);
        e.states = visible | enabled;
        return e;
    }

    Element text(const Node& node, Role role) {
        Element e = element(node, role);
        e.name = node.accessibilityLabel;
        // Its text, read as it is drawn: a note by the rows it wraps in, as a GTK label's, and
        // a label's or a note's characters where they are drawn, and a stroked text's where the
        // stroke font draws its letters.
        e.text = node.accessibilityLabel;
        if (node.kind == NodeKind::note && node.accessibilityLabel == node.text) {
            e.lineStarts = node.lineStarts;
        }
        if ((node.kind == NodeKind::label || node.kind == NodeKind::note) &&
            node.accessibilityLabel == node.text) {
            for (const auto& [box, rightToLeft] :
                 menus::textCharacterFrames(node, menus_.measure())) {
                e.characterBounds.push_back(layer_.geometry.toWindow(box));
                e.rightToLeft.push_back(rightToLeft);
            }
        }
        if (const Node* stroked = strokedText(node)) strokeCharacters(*stroked, e);
        // A label beside the control it names stands as tall as their row, as a label in a
        // GTK box does: flat review, which reads as one line what shares its height, then
        // reads the label with the control.
        if (!node.labelFor.empty() && row_ != nullptr &&
            menus::findNode(*row_, node.labelFor) != nullptr) {
            const menus::Rect row = layer_.geometry.toWindow(
                {row_->frame.x, row_->frame.y + row_->padding.top, row_->frame.width,
                 row_->frame.height - row_->padding.vertical()});
            e.bounds.y = row.y;
            e.bounds.height = row.height;
        }
        return e;
    }

    // The stroked text a text element is drawn as: its own node, or a header row's first
    // stroked text; null for one in the system font.
    static const Node* strokedText(const Node& node) {
        if (node.kind == NodeKind::strokeText) return &node;
        if ((node.traits & menus::isHeader) == 0) return nullptr;
        for (const Node& child : node.children) {
            if (child.kind == NodeKind::strokeText) return &child;
        }
        return nullptr;
    }

    // Each character of `e`'s text where the stroked text draws it: the characters a reader
    // reads are the letters drawn, one for one (the text is read capitalised, drawn in capitals
    // or as the stroke font's stand-in), their code points sharing its box. A text whose
    // characters the letters drawn do not match one for one has none.
    void strokeCharacters(const Node& stroked, Element& e) const {
        const std::vector<menus::TextCharacterFrame> frames =
            menus::textCharacterFrames(stroked, menus_.measure());
        // The box of each letter drawn: its first code point's.
        std::vector<menus::Rect> letters;
        std::size_t codePoint = 0;
        text::forEachGrapheme(stroked.text, [&](std::string_view letter) {
            letters.push_back(frames.at(codePoint).frame);
            codePoint += codePointsIn(letter);
        });
        if (text::graphemeCount(e.text) != letters.size()) return;
        std::size_t at = 0;
        text::forEachGrapheme(e.text, [&](std::string_view character) {
            const menus::Rect box = layer_.geometry.toWindow(letters[at++]);
            for (std::size_t i = codePointsIn(character); i > 0; --i) {
                e.characterBounds.push_back(box);
                e.rightToLeft.push_back(false);
            }
        });
    }

    Element control(const Node& node) {
        Role role = Role::pushButton;
        switch (node.kind) {
        case NodeKind::option:
            role = Role::radioButton;
            break;
        case NodeKind::switchRow:
            role = Role::toggleButton;
            break;
        case NodeKind::textField:
            role = Role::entry;
            break;
        default:
            break;
        }
        Element e = element(node, role);
        e.name = node.accessibilityLabel;
        e.control = node.id;
        e.states = visible | focusable;
        if (node.enabled) e.states |= enabled;
        if (focused_ && *focused_ == node.id) e.states |= focused;
        // The chosen option of a selector is checked, as a GTK radio button is; it is not also
        // selected, which a reader would announce a second time.
        if (role == Role::radioButton) {
            e.states |= checkable;
            if (node.selected) e.states |= checked;
        }
        if (role == Role::toggleButton) {
            e.states |= checkable;
            if (node.isOn) e.states |= checked;
            e.value = node.accessibilityValue;
        }
        if (role == Role::entry) {
            e.states |= editable | (node.multiline ? multiLine : singleLine);
            e.text = node.text;
            e.selection = menus_.fields().selection(node.id).value_or(e.selection);
            e.characterBounds = menus_.fields().characterFrames(node.id);
            e.lineStarts = menus_.fields().rowStarts(node.id);
        }
        return e;
    }

    void add(Element& parent, Element child) {
        if (child.key.empty()) {
            const int place = places_[parent.key + "\n" + std::string(name(child.role))]++;
            child.key =
                parent.key + "/" + std::string(name(child.role)) + ":" + std::to_string(place);
        }
        // Equal keys under one parent are numbered in reading order.
        const int seen = used_[parent.key + "\n" + child.key]++;
        if (seen > 0) child.key += "#" + std::to_string(seen);
        parent.children.push_back(std::move(child));
    }

    const menus::MenuController& menus_;
    const menus::MenuController::Layer& layer_;
    const std::optional<std::string>& focused_;
    std::map<std::string, int> used_;
    std::map<std::string, int> places_;
    // The row whose children are being described, while no other stack lies between.
    const Node* row_ = nullptr;
    // Each label's key and the id of the control it names.
    struct LabelFor {
        std::string label;
        std::string control;
    };
    std::vector<LabelFor> labels_;
};

// Marks what of `element` shows in `area` (see `showing`); whether it holds the focus. An
// element stands inside its container, so what a container out of sight holds is out of sight
// too.
bool markShowing(Element& element, const menus::Rect& area) {
    bool holdsFocus = element.has(focused);
    for (Element& child : element.children) holdsFocus = markShowing(child, area) || holdsFocus;
    if (holdsFocus || showsIn(element.bounds, area)) element.states |= showing;
    return holdsFocus;
}

// The first heading or text in reading order, or empty: a screen's or a dialog's title.
std::string firstText(const Element& element) {
    for (const Element& child : element.children) {
        if (child.role == Role::heading || child.role == Role::label) return child.name;
        if (std::string found = firstText(child); !found.empty()) return found;
    }
    return {};
}

}  // namespace

Element describeWindow(const menus::MenuController& menus, const WindowDescription& window) {
    Element frame;
    frame.key = "window";
    frame.role = Role::frame;
    frame.name = window.title;
    frame.states = showing | visible | enabled | (window.active ? active : 0u);
    frame.bounds = {0, 0, window.width, window.height};
    for (const auto& layer : menus.layers()) {
        // Windows of their own to a screen reader: every screen over the arena and the sheet's
        // layers. The main menu is the frame's own content, and the join requests lie over
        // whatever shows.
        const bool ownWindow =
            layer.sheet || (&layer == menus.screenLayer() && layer.name != "menu");
        Element screen;
        screen.key = "layer:" + layer.name;
        screen.role = ownWindow ? Role::dialog : Role::panel;
        screen.states = visible | enabled | (layer.modal ? modal : 0u);
        screen.bounds =
            layer.window({static_cast<double>(window.width), static_cast<double>(window.height)});
        LayerDescriber describer(menus, layer);
        describer.describeInto(layer.root, screen, false);
        describer.relateLabels(screen);
        markShowing(screen, screen.bounds);
        // A dialog is named by its own label, else by its title: its first heading or text.
        if (screen.role == Role::dialog) {
            screen.name = layer.root.accessibilityLabel;
            if (screen.name.empty()) screen.name = firstText(screen);
            screen.description = layer.root.accessibilityDescription;
        }
        frame.children.push_back(std::move(screen));
    }
    // A running match: the arena has the keyboard, unless a join request's button has it.
    // Before the menus' first layout the window shows nothing yet.
    if (menus.laidOut() && menus.screenLayer() == nullptr) {
        Element arena;
        arena.key = "arena";
        arena.role = Role::canvas;
        arena.name = "Arena";
        arena.states = showing | visible | enabled | focusable | (menus.focused() ? 0u : focused);
        arena.bounds = frame.bounds;
        arena.description = window.arenaDescription;
        // The host's acceptance is read out when the match shows, once.
        if (!menus.arenaNotice().empty()) {
            Element notice;
            notice.key = "arena/notice";
            notice.role = Role::notification;
            notice.name = menus.arenaNotice();
            notice.states = showing | visible | enabled;
            notice.bounds = frame.bounds;
            arena.children.push_back(std::move(notice));
        }
        frame.children.insert(frame.children.begin(), std::move(arena));
    }
    // The window the player is in: the topmost dialog is active with the frame.
    if (window.active) {
        for (auto it = frame.children.rbegin(); it != frame.children.rend(); ++it) {
            if (it->role != Role::dialog) continue;
            it->states |= active;
            break;
        }
    }
    return frame;
}

bool showsIn(const menus::Rect& bounds, const menus::Rect& area) {
    return bounds.x <= area.maxX() && area.x <= bounds.maxX() && bounds.y <= area.maxY() &&
           area.y <= bounds.maxY();
}

const Element* findElement(const Element& root, std::string_view key) {
    if (root.key == key) return &root;
    for (const Element& child : root.children) {
        if (const Element* found = findElement(child, key)) return found;
    }
    return nullptr;
}

std::string_view name(Role role) {
    switch (role) {
    case Role::frame:
        return "frame";
    case Role::panel:
        return "panel";
    case Role::dialog:
        return "dialog";
    case Role::canvas:
        return "canvas";
    case Role::notification:
        return "notification";
    case Role::heading:
        return "heading";
    case Role::label:
        return "label";
    case Role::pushButton:
        return "push button";
    case Role::toggleButton:
        return "toggle button";
    case Role::radioButton:
        return "radio button";
    case Role::entry:
        return "entry";
    }
    return "unknown";
}

}  // namespace rf::access
