#pragma once

// The menus' state and input, without a window: which layers show for the app model's
// screen, their layout in the window, focus, hover and press, keyboard and controller
// navigation, text entry, and the settings observers of the panels on screen. The drawing
// layer only reads what this holds.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/Menus/FieldEditor.hpp"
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
    // Keys that only a text field takes.
    deleteForward,
    home,
    end,
    selectAll,
    copy,
    cut,
    paste,
    undo,
};

// The modifier keys held with a key.
struct KeyModifiers {
    bool shift = false;
    bool control = false;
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
    // `clicks`: 1 for a single click, 2 for a double click (a word in a field), and so on.
    bool pointerDown(float x, float y, int clicks = 1);
    bool pointerUp(float x, float y);
    bool scroll(float points);
    bool key(MenuKey key) { return this->key(key, {}); }
    bool key(MenuKey key, KeyModifiers modifiers);
    // Text typed or committed by an input method, at the focused field's caret.
    bool text(std::string_view utf8);

    // An input method's composition at the focused field's caret: drawn there, underlined,
    // with the caret after it, until text commits it. SDL hands a long composition over in
    // pieces: `start` counts the code points of the composition before this piece (0: a new
    // composition). An empty one ends it.
    bool compose(std::string_view utf8, std::size_t start);
    struct Composition {
        std::string field;
        std::string text;
    };
    const std::optional<Composition>& composition() const { return composition_; }
    // Whether a text field has the keyboard, so that text input is wanted.
    bool editingText() const;
    // The focused field's caret in window points, where an input method puts its candidates.
    std::optional<Rect> textInputRect() const;

    // Where copy and cut put text and paste takes it from: the desktop's clipboard; until it
    // is set, one of the controller's own.
    struct Clipboard {
        std::function<std::string()> read;
        std::function<void(const std::string&)> write;
    };
    void setClipboard(Clipboard clipboard) { clipboard_ = std::move(clipboard); }

    using FieldSelection = menus::FieldSelection;
    // The field's caret and selection; none when no such field shows.
    std::optional<FieldSelection> fieldSelection(std::string_view id) const;
    // Sets them from outside the keyboard (a screen reader's set_caret_offset /
    // set_selection): offsets are snapped to character boundaries and clamped to the text;
    // false when the field doesn't take input now. It does not move the focus.
    bool setFieldSelection(std::string_view id, FieldSelection selection);
    // Where each Unicode code point of the field's text is drawn, in window points, in text
    // order (one rect per code point, so index i is ATK offset i; code points within one
    // grapheme cluster share its box). Text scrolled out of the field's visible part still
    // gets its (outside) box. Empty when the field doesn't show.
    std::vector<Rect> characterFrames(std::string_view id) const;

    // What the drawing shows of a field: its text with any composition in it, where the
    // characters stand, the caret and selection, the composition and the scroll.
    struct FieldLook {
        std::string_view text;
        const FieldPlacement* placement = nullptr;
        FieldSelection selection;
        std::size_t compositionStart = 0;
        std::size_t compositionEnd = 0;
        float scrollX = 0;
        std::size_t firstRow = 0;
    };
    // None while the field doesn't show.
    std::optional<FieldLook> fieldLook(std::string_view id) const;

    // For assistive technologies: the control's action exactly as Enter on it, when it takes
    // input now; and a field's whole text replaced as if typed into it emptied. Each returns
    // whether the control took it.
    bool perform(std::string_view id);
    bool replaceText(std::string_view id, std::string_view utf8);
    // A message for a screen reader to read out over the arena, empty while there is none:
    // the host's acceptance, from when a join gives way to the match until the screen next
    // changes.
    const std::string& arenaNotice() const { return arenaNotice_; }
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
    // The places Tab and the up and down keys stop at, in reading order: each control that
    // takes input, except that a selector's options together are one stop.
    std::vector<std::vector<const Node*>> focusStops() const;
    const Node* hit(float x, float y) const;
    // To the stop `step` places on, round from the last to the first; with nothing focused,
    // forward starts at the first stop and backward at the last.
    void moveFocus(int step);
    // To the option `step` places on in the focused option's selector, and selects it: the
    // arrows in a radio group. At either end it stays.
    void moveSelection(const Node& option, int step);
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
    // The control that takes input now, or null.
    const Node* activeControl(std::string_view id) const;
    // `value` with `utf8` typed after it, as the field takes text.
    // The edited fields that show, by id: their editing state outlives the per-frame
    // rebuild of the nodes, and goes with the field.
    struct Field {
        explicit Field(FieldEditor e) : editor(std::move(e)) {}
        FieldEditor editor;
        // The placement of the text with the composition in it, while there is one.
        std::optional<FieldPlacement> composed;
        std::string composedText;
        float composedMeasure = -1;
        // Keeps the placement while the text and the field's width stay.
        std::string placedText;
        float placedWidth = -1;
        float placedMeasure = -1;
        float scrollX = 0;
        std::size_t firstRow = 0;
        // The text's box in the layout, and the layer's geometry.
        Rect box;
        ScreenGeometry geometry;
        // Found in what shows by the latest rebuild.
        bool shown = false;
    };
    // Follows the fields that show after a rebuild: their texts, placements and scroll.
    void followFields();
    void followField(Field& field, const Node& node, const ScreenGeometry& geometry);
    const Field* field(std::string_view id) const;
    Field* field(std::string_view id);
    // A key in the focused field; none when the field leaves it to the menus.
    std::optional<bool> fieldKey(MenuKey key, KeyModifiers modifiers);
    // Hands the editor's text to the field's owner, and shows the result.
    void editedField(const std::function<void(std::string)>& edit, const std::string& text);
    // A window point in the field's placement.
    std::pair<float, float> fieldPoint(const Field& field, float x, float y) const;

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
    std::map<std::string, Field, std::less<>> fields_;
    std::optional<std::string> draggingField_;
    std::optional<Composition> composition_;
    Clipboard clipboard_;
    std::string ownClipboard_;
    float scroll_ = 0;
    float sheetScroll_ = 0;
    MenuSheetMaker sheetMaker_;
    std::unique_ptr<MenuSheet> sheet_;
    double now_ = 0;
    ViewSize size_;
    std::uint64_t revision_ = 0;
    std::string arenaNotice_;
    // Last: it ends before anything the observer touches goes.
    Subscription settingsObserver_;
};

}  // namespace rf::menus
