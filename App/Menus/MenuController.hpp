#pragma once

// The menus' state and input, without a window: which layers show for the app model's
// screen, their layout in the window, focus, hover and press, keyboard and controller
// navigation, text entry, and the settings observers of the panels on screen. The drawing
// layer only reads what this holds.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/Menus/MenuLayout.hpp"
#include "App/Menus/MenuScreens.hpp"
#include "App/Menus/MenuSheet.hpp"
#include "App/Menus/MenuWidgets.hpp"

namespace rf::menus {

enum class MenuKey {
    next,
    previous,
    up,
    down,
    left,
    right,
    activate,
    back,
    deleteBackward,
    lineBreak,  // a new line in a multi-line field
};

class MenuController final {
public:
    // One layer of what shows, bottom first: the screen, the join requests, the sheet.
    struct Layer {
        std::string name;
        Node root;
        ScreenGeometry geometry;
        bool modal = false;
        // Part of the account and support sheet (the sheet or a dialog over it).
        bool sheet = false;
    };

    // `app` and `measure` must outlive the controller.
    MenuController(AppModel& app, const TextMeasure& measure);
    ~MenuController();
    MenuController(const MenuController&) = delete;
    MenuController& operator=(const MenuController&) = delete;

    // What the settings panel's sheet shows; without one it shows a placeholder.
    void setSheetMaker(MenuSheetMaker maker) { sheetMaker_ = std::move(maker); }
    // The sheet while it shows, else null.
    MenuSheet* sheet() const { return sheet_.get(); }

    // Builds and lays out what shows now in a window of `size` points.
    void update(ViewSize size, double now);

    const std::vector<Layer>& layers() const { return layers_; }
    // The named layer, or null.
    const Layer* layer(std::string_view name) const;
    // The screen itself, not the join requests laid over a running match; null while none
    // shows.
    const Layer* screenLayer() const;
    // The layer of the join requests' cards.
    static constexpr std::string_view joinRequestsLayer = "joinRequests";
    // Whether anything shows.
    bool isShowing() const { return !layers_.empty(); }
    // The control with this id in what shows, or null.
    const Node* control(std::string_view id) const;

    // Input in window points; each returns true when the menus took it.
    bool pointerMoved(float x, float y);
    bool pointerDown(float x, float y);
    bool pointerUp(float x, float y);
    bool scroll(float points);
    bool key(MenuKey key);
    bool text(std::string_view utf8);

    // For assistive technologies: the control's action exactly as Enter on it, when it takes
    // input now; and a field's whole text replaced as if typed into it emptied. Each returns
    // whether the control took it.
    bool perform(std::string_view id);
    bool replaceText(std::string_view id, std::string_view utf8);

    // A text field's caret and selection, as byte offsets into its text, each on a character
    // (grapheme cluster) boundary. The selection runs between anchor and caret; equal: none.
    struct FieldSelection {
        std::size_t anchor = 0;
        std::size_t caret = 0;
        bool operator==(const FieldSelection&) const = default;
    };
    // The field's caret and selection; none when no such field shows.
    std::optional<FieldSelection> fieldSelection(std::string_view id) const;
    // Sets them from outside the keyboard (a screen reader's set_caret_offset / set_selection):
    // offsets are snapped to character boundaries and clamped to the text; false when the field
    // doesn't take input now. It does not move the focus.
    bool setFieldSelection(std::string_view id, FieldSelection selection);
    // Where each Unicode code point of the field's text is drawn, in window points, in text order
    // (one rect per code point, so index i is ATK offset i; code points within one grapheme
    // cluster share its box). Text scrolled out of the field's visible part still gets its
    // (outside) box. Empty when the field doesn't show.
    std::vector<Rect> characterFrames(std::string_view id) const;
    // Counts the rebuilds and focus moves, so an observer sees when to look again.
    std::uint64_t revision() const { return revision_; }

    const std::optional<std::string>& focused() const { return focused_; }
    const std::optional<std::string>& hovered() const { return hovered_; }
    const std::optional<std::string>& pressed() const { return pressed_; }
    MenuViewState& state() { return state_; }
    const MenuViewState& state() const { return state_; }
    double now() const { return now_; }
    // How lit a control is, 0 to 1: it lights up while pressed, hovered or focused, easing
    // over 0.12 seconds either way.
    float lit(std::string_view id) const;
    static constexpr double lightingSeconds = 0.12;
    // Whether the control's lighting is still easing toward where it goes.
    bool isEasing(std::string_view id) const;

    // Seconds until the menus next change by themselves (pulses, borders, the scanning hint);
    // none while nothing animates.
    std::optional<double> nextChange() const;

private:
    void settingChanged(GameSettings::Property property);
    // The controls that take input now, in reading order.
    std::vector<const Node*> activeControls() const;
    const Node* hit(float x, float y) const;
    void moveFocus(int step);
    void activate(const Node& node);
    void resetForNewScreen();
    // Puts the focus where a screen or a modal layer that opened wants it, and gives it back
    // to the control that opened a modal layer that closed.
    void followLayers();
    // The control a layer focuses when it opens: its first prominent one, else its first.
    std::optional<std::string> defaultFocus(const Layer& layer) const;
    void addSheetLayers(ViewSize size);
    // Scrolls the sheet so that the focused control shows.
    void revealFocus();
    bool editingText() const;
    // The control that takes input now, or null.
    const Node* activeControl(std::string_view id) const;
    // `value` with `utf8` typed after it, as the field takes text.
    static std::string typedInto(const Node& field, std::string value, std::string_view utf8);

    struct Lighting {
        bool target = false;
        double since = -1e9;
        float from = 0;
    };
    void updateLighting();

    AppModel& app_;
    const TextMeasure& measure_;
    std::map<std::string, Lighting, std::less<>> lighting_;
    std::optional<AppModel::Screen> shownScreen_;
    MenuViewState state_;
    std::vector<Layer> layers_;
    std::optional<std::string> focused_;
    // The focus lights its control only once the keyboard is in use, as a focus ring does.
    bool focusShown_ = false;
    // A new screen puts the focus on its default control once it shows.
    bool screenWantsFocus_ = true;
    // The modal layers open now, bottom first, each with the focus from before it opened.
    struct OpenModal {
        std::string name;
        std::optional<std::string> returnFocus;
    };
    std::vector<OpenModal> openModals_;
    std::optional<std::string> hovered_;
    std::optional<std::string> pressed_;
    // A caret or selection put into a field from outside, for the text it was put into: typing
    // goes in at the end, so once the text changes the caret stands after it again.
    struct PlacedSelection {
        std::string text;
        FieldSelection selection;
    };
    std::map<std::string, PlacedSelection, std::less<>> placedSelections_;
    float scroll_ = 0;
    float sheetScroll_ = 0;
    MenuSheetMaker sheetMaker_;
    std::unique_ptr<MenuSheet> sheet_;
    double now_ = 0;
    ViewSize size_;
    std::uint64_t revision_ = 0;
    // Last: it ends before anything the observer touches goes.
    Subscription settingsObserver_;
};

}  // namespace rf::menus
