#pragma once

// The menus' state and input, without a window: which layers show for the app model's
// screen, their layout in the window, focus, hover and press, keyboard and controller
// navigation, and the settings observers of the panels on screen. What happens inside a text
// field is the fields' own (`MenuFields`): this routes the keys, text and pointer to the field
// that has them. The drawing layer only reads what this holds.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "App/Menus/Control/ControlLighting.hpp"
#include "App/Menus/Control/MenuFields.hpp"
#include "App/Menus/Control/MenuFocus.hpp"
#include "App/Menus/Control/MenuInput.hpp"
#include "App/Menus/Kit/MenuLayout.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
#include "App/Menus/Screens/MenuScreens.hpp"
#include "App/Menus/Screens/MenuSheet.hpp"
#include "App/Menus/Screens/TopLayer.hpp"

namespace rf::menus {

class MenuController final {
public:
    using Layer = MenuLayer;
    using FieldSelection = menus::FieldSelection;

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
    // Where the heads-up display's parts stand in the frame the menus are drawn over, as it
    // drew them; the join requests' cards keep clear of them from the next `update` on. True
    // when that `update` is due now: cards show and the parts stand elsewhere than they were
    // laid out for.
    bool displayDrawn(std::span<const HUDGeometry::PartArea> display);

    const std::vector<Layer>& layers() const { return layers_; }
    // The named layer, or null.
    const Layer* layer(std::string_view name) const;
    // The screen itself, not the join requests laid over a running match; null while none
    // shows.
    const Layer* screenLayer() const;
    // The layer of the join requests' cards.
    static constexpr std::string_view joinRequestsLayer = "joinRequests";
    // The click-to-take-control hint while it shows, over the arena and under the join
    // requests' cards; else null. It is none of `layers()`: it takes no input, and a screen
    // reader reads it as the arena's description.
    const Layer* hintLayer() const { return hint_ ? &*hint_ : nullptr; }
    // Whether anything that takes input shows.
    bool isShowing() const { return !layers_.empty(); }
    // The control with this id in what shows, or null.
    const Node* control(std::string_view id) const;

    // Input in window points; each returns true when the menus took it.
    bool pointerMoved(float x, float y);
    // `clicks`: 1 for a single click, 2 for a double click (a word in a field), and so on.
    bool pointerDown(float x, float y, int clicks = 1);
    bool pointerUp(float x, float y);
    // The middle button: in a field, pastes the primary selection where it points.
    bool middleClick(float x, float y);
    // The desktop says another program took its clipboard or its primary selection: a field's
    // selection that the primary selection no longer offers goes. True when a field changed.
    bool sharedTextTaken(MenuFields::Taken taken);
    // The wheel at a window point: it scrolls the sheet, or the screen when the point is in
    // the screen's own window (not over the join requests' cards above it).
    bool scroll(float points, float x, float y);
    bool key(MenuKey key) { return this->key(key, {}); }
    bool key(MenuKey key, KeyModifiers modifiers);
    // Text typed or committed by an input method, and an input method's composition, for the
    // focused field (see `MenuFields`).
    bool text(std::string_view utf8);
    bool compose(std::string_view utf8, std::size_t start);
    // Whether a text field has the keyboard, so that text input is wanted.
    bool editingText() const;

    // Where the keyboard's focus stands once the menus take input read ahead of them: on
    // `focus` (none: nothing focused), a text field where `editing`; where `known` is false,
    // wherever an action puts it, which only taking the input tells.
    struct FocusAhead {
        bool known = true;
        std::optional<std::string> focus;
        bool editing = false;
        bool operator==(const FocusAhead&) const = default;
    };
    // Where it stands now.
    FocusAhead focusNow() const { return {true, focused_, editingText()}; }
    // Where `key` leaves it from `from`, as `key` would move it: Tab, Shift+Tab and the arrows
    // move it as they do here, the focused field's own keys leave it, Enter and Escape act.
    FocusAhead focusAfterKey(const FocusAhead& from, MenuKey key) const;
    // Where a press of the left button at the window point leaves it, as `pointerDown` would
    // now: in the text field pressed, else wherever the click's action puts it.
    FocusAhead focusAfterPress(float x, float y) const;
    // The focused field's caret in window points, where an input method puts its candidates.
    std::optional<Rect> textInputRect() const;

    // What the menus' system-font texts are measured with.
    const TextMeasure& measure() const { return measure_; }

    // The text fields that show: their editing state, caret, selection and characters.
    MenuFields& fields() { return fields_; }
    const MenuFields& fields() const { return fields_; }
    // The field's caret and selection set from outside the keyboard (a screen reader's
    // set_caret_offset / set_selection), when it takes input now; it does not move the focus.
    bool setFieldSelection(std::string_view id, FieldSelection selection);

    // For assistive technologies: the control's action exactly as Enter on it, when it takes
    // input now; the keyboard's focus brought to it as Tab brings it (a one-line field selects
    // its text), when it takes input now; and a field's whole text replaced as if typed into it
    // emptied. Each returns whether the control took it.
    bool perform(std::string_view id);
    bool focus(std::string_view id);
    bool replaceText(std::string_view id, std::string_view utf8);
    // And a field's text edited as it stands, with byte offsets between its code points:
    // `utf8` put in at `at` (where what went in ends; none when the field takes no input now or
    // took nothing of it), the text between `from` and `to` taken out (see `MenuFields`).
    std::optional<std::size_t> insertText(std::string_view id, std::size_t at,
                                          std::string_view utf8);
    bool deleteText(std::string_view id, std::size_t from, std::size_t to);
    // A message for a screen reader to read out over the arena, empty while there is none:
    // the host's acceptance, from when a join gives way to the match until the screen next
    // changes.
    const std::string& arenaNotice() const { return arenaNotice_; }
    // Counts the changes a reader sees, so an observer knows when to look again: each layout
    // (what shows, with every field's text, caret and selection, which a field's change lays
    // out again) and each move of the focus, however it came about. Decided here alone, from
    // what changed since it was last read: an input that changed neither leaves it as it was.
    std::uint64_t revision() const;
    // Whether the menus have been laid out once: before the first frame they show nothing, not
    // even the match that a screen of none stands for.
    bool laidOut() const { return layouts_ > 0; }

    const std::optional<std::string>& focused() const { return focused_; }
    const std::optional<std::string>& hovered() const { return hovered_; }
    const std::optional<std::string>& pressed() const { return pressed_; }
    MenuViewState& state() { return state_; }
    const MenuViewState& state() const { return state_; }
    double now() const { return now_; }
    // How lit a control is, 0 to 1: it lights up while pressed, hovered or focused, easing
    // over `ControlLighting::seconds` either way.
    float lit(std::string_view id) const { return lighting_.lit(id, now_); }
    // Whether the control's lighting is still easing toward where it goes.
    bool isEasing(std::string_view id) const { return lighting_.isEasing(id, now_); }

    // Seconds until the menus next change by themselves (pulses, borders, the scanning hint);
    // none while nothing animates.
    std::optional<double> nextChange() const;

private:
    void settingChanged(GameSettings::Property property);
    const Node* hit(float x, float y) const;
    // Where a key that moves the focus (Tab, Shift+Tab, the arrows) moves it from `from` (null:
    // nothing focused): to the next stop (Tab, Down, Right) or the one before (Shift+Tab, Up,
    // Left), round from the last to the first, or in a selector Left and Right to the option
    // beside, which they choose, as in a radio group; `to` is null where it goes nowhere (no
    // stops, a selector's end). None for the other keys.
    struct FocusMove {
        const Node* to = nullptr;
        bool chooses = false;
    };
    std::optional<FocusMove> focusMove(MenuKey key, const Node* from) const;
    // To `node`, as the keyboard brings the focus: into sight, a one-line field selecting its
    // text.
    void takeFocus(const Node& node);
    void activate(const Node& node);
    void resetForNewScreen();
    // Puts the focus where a screen or a modal layer that opened wants it, and gives it back
    // to the control that opened a modal layer that closed.
    void followLayers();
    void addSheetLayers(ViewSize size);
    // Scrolls the sheet or the screen so that the focused control shows in its window.
    void revealFocus();
    // The scroll of a layer that scrolls (the screen, the sheet itself), else null.
    float* scrollOf(const Layer& layer);
    // The control that takes input now, or null.
    const Node* activeControl(std::string_view id) const;
    // The focused text field, or null.
    const Node* focusedField() const;
    // After a change inside a field: laid out again.
    void fieldChanged(bool changed);

    void updateLighting();

    AppModel& app_;
    const TextMeasure& measure_;
    ControlLighting lighting_;
    std::optional<AppModel::Screen> shownScreen_;
    MenuViewState state_;
    std::vector<Layer> layers_;
    TakeControlHint hintLayout_;
    std::optional<Layer> hint_;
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
    MenuFields fields_;
    // Where the display's parts stood in the last frame drawn.
    std::vector<HUDGeometry::PartArea> display_;
    float scroll_ = 0;
    float sheetScroll_ = 0;
    MenuSheetMaker sheetMaker_;
    std::unique_ptr<MenuSheet> sheet_;
    double now_ = 0;
    ViewSize size_;
    // Counts the layouts.
    std::uint64_t layouts_ = 0;
    // What a reader saw when the revision was last read, and the revision then.
    struct Seen {
        std::uint64_t layouts = 0;
        std::optional<std::string> focused;
        bool operator==(const Seen&) const = default;
    };
    mutable Seen seen_;
    mutable std::uint64_t revision_ = 0;
    std::string arenaNotice_;
    // Last: it ends before anything the observer touches goes.
    Subscription settingsObserver_;
};

}  // namespace rf::menus
