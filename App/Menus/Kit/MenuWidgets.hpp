#pragma once

// The menu widget kit as node builders: stroked texts and labels, the frame decorations and
// the wire controls, each with its measures, colours and accessibility.

#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "App/Menus/Kit/MenuNode.hpp"
#include "App/Menus/Kit/MenuStyle.hpp"

namespace rf::menus {

// A line in the stroke font, sanitised for it; read out capitalised.
Node strokeText(std::string_view text, float height, Float4 color, float weight, bool glow);
// A player's or a game's name in the stroke font: drawn as the stroke font can, read out as
// the name itself, so names in any script are told apart by ear.
Node nameText(std::string_view name, float height, Float4 color, float weight, bool glow);
// A caption in the system font, as handed in.
Node menuLabel(std::string text, float size, Float4 color);
// Centred lines in the system font that wrap to the width they are given.
Node menuNote(std::string text, Float4 color);
// A dim stroked status line that pulses.
Node pulsingStrokeText(std::string_view text);
// A stroked title with a rule to the end of the row.
Node sectionHeader(std::string_view title);
// A wire panel around `content`.
Node wirePanel(float padding, Node content);

Node vstack(float spacing, Align align, std::vector<Node> children);
Node hstack(float spacing, std::vector<Node> children);
// The same with the children given one by one, moved in: a braced list of them would copy
// every subtree once for each level above it, on every frame.
template <typename... Children>
requires(std::same_as<std::remove_cvref_t<Children>, Node>&&...) Node
    vstack(float spacing, Align align, Children&&... children) {
    std::vector<Node> list;
    list.reserve(sizeof...(Children));
    (list.push_back(std::forward<Children>(children)), ...);
    return vstack(spacing, align, std::move(list));
}
template <typename... Children>
requires(std::same_as<std::remove_cvref_t<Children>, Node>&&...) Node
    hstack(float spacing, Children&&... children) {
    std::vector<Node> list;
    list.reserve(sizeof...(Children));
    (list.push_back(std::forward<Children>(children)), ...);
    return hstack(spacing, std::move(list));
}
Node spacer(float minWidth);

Node wireButton(std::string id, std::string_view title, bool prominent, bool compact,
                bool fullWidth, std::function<void()> action);

template <typename Value>
struct Option {
    Value value;
    std::string label;
};

// A row of options; `select` is called with the chosen value.
template <typename Value>
Node wireSelector(const std::string& id, const std::string& title,
                  const std::vector<Option<Value>>& options, const Value& selection,
                  std::function<void(Value)> select);

template <typename Value>
Node selectorRow(const std::string& id, const std::string& title,
                 const std::vector<Option<Value>>& options, const Value& selection,
                 std::function<void(Value)> select) {
    return vstack(6, Align::leading, menuLabel(title, 13, withOpacity(menuStyle().hud, 0.85f)),
                  wireSelector(id, title, options, selection, std::move(select)));
}

Node wireSwitch(std::string id, std::string title, bool isOn, std::function<void(bool)> set,
                bool enabled = true);
// The most characters a one-line field takes by typing: a bound on what a person can type
// into a stored setting.
constexpr std::size_t fieldCharacterLimit = 64;

Node wireTextField(std::string id, std::string title, std::string text,
                   std::function<void(std::string)> edit);

// --- Template body ---

Node selectorOption(const std::string& id, const std::string& title, const std::string& label,
                    bool selected, std::function<void()> action);

template <typename Value>
Node wireSelector(const std::string& id, const std::string& title,
                  const std::vector<Option<Value>>& options, const Value& selection,
                  std::function<void(Value)> select) {
    Node row = hstack(6, {});
    row.fillWidth = true;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Value value = options[i].value;
        row.children.push_back(selectorOption(id + "." + std::to_string(i), title, options[i].label,
                                              selection == value,
                                              [select, value] { select(value); }));
        row.children.back().group = id;
    }
    return row;
}

}  // namespace rf::menus
