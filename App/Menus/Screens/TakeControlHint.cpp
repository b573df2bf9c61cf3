#include "App/Menus/Screens/TakeControlHint.hpp"

#include <algorithm>
#include <string_view>

#include "App/Menus/Kit/MenuWidgets.hpp"
#include "Logging/AsciiCharacters.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf::menus {

namespace {

constexpr std::string_view hintTitle = "CLICK TO TAKE CONTROL";
// The controls, parted by middle dots.
constexpr std::string_view hintNote =
    "W A S D move where you look \u00b7 mouse aims \u00b7 click or space fires \u00b7 Esc pauses";
constexpr float hintTitleHeight = 15;
constexpr float hintPadding = 20;

Node hintPanel(bool withNote) {
    std::vector<Node> texts{strokeText(hintTitle, hintTitleHeight, menuStyle().hud, 1.9f, true)};
    if (withNote) texts.push_back(menuNote(std::string(hintNote), menuStyle().hudDim));
    Node panel = wirePanel(hintPadding, vstack(10, Align::center, std::move(texts)));
    panel.id = "hint";
    return panel;
}

}  // namespace

bool showsTakeControlHint(const AppModel& app) {
    return app.screen() == AppModel::Screen::playing && !app.pointerCaptured() &&
           !app.controllerConnected();
}

const std::string& TakeControlHint::description() {
    // Made once: the accessibility bridge asks for it with every look at the menus.
    static const std::string description = [] {
        // Commas in place of the dots, which a reader would name.
        std::string note(hintNote);
        for (std::size_t at = 0; (at = note.find(" \u00b7 ", at)) != std::string::npos;) {
            note.replace(at, std::string_view(" \u00b7 ").size(), ", ");
        }
        // The title as a sentence: its first letter alone upper case.
        std::string title(hintTitle);
        std::transform(title.begin() + 1, title.end(), title.begin() + 1, Ascii::toLower);
        return title + ": " + note;
    }();
    return description;
}

const Node* TakeControlHint::place(ViewSize size, float top, ScreenGeometry& geometry) {
    const auto width = static_cast<float>(size.width);
    const auto height = static_cast<float>(size.height);
    const Rect space{clearance, top + clearance, width - 2 * clearance,
                     height - top - 2 * clearance};
    // The title does not wrap: a space narrower than it holds nothing of the hint.
    static const float titleWidth = static_cast<float>(StrokeTypeface::width(
                                        StrokeTypeface::sanitize(hintTitle), hintTitleHeight)) +
                                    2 * hintPadding;
    if (space.width < titleWidth || space.height <= 0) return nullptr;
    if (space.width != width_) {
        whole_ = hintPanel(true);
        layOut(whole_, 0, 0, space.width, measure_);
        title_ = hintPanel(false);
        layOut(title_, 0, 0, space.width, measure_);
        width_ = space.width;
    }
    const Node* shown = whole_.frame.height <= space.height   ? &whole_
                        : title_.frame.height <= space.height ? &title_
                                                              : nullptr;
    if (shown == nullptr) return nullptr;
    geometry = ScreenGeometry{};
    geometry.content = {shown->frame.width, shown->frame.height};
    geometry.originX = space.x + (space.width - shown->frame.width) / 2;
    geometry.originY = space.y + (space.height - shown->frame.height) / 2;
    return shown;
}

}  // namespace rf::menus
