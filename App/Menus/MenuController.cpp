/*
 * Builds the menu's layers on each update from the app model's screen, lays them out, and routes
 * pointer, key, text and input-method events to their controls. update is the hub: it rebuilds the
 * layers, then reconciles the modal stack and focus, the text fields' editors and the hover and
 * press lighting, in that order. Most handlers change focus, scroll or a field and then call
 * update again, so every node pointer is good only until the next rebuild. Text fields keep an
 * editor in fields_ by id across rebuilds, and an input-method composition is shown inside its
 * field without being committed to it.
 */
#include "App/Menus/MenuController.hpp"

#include <algorithm>
#include <limits>

#include "TankSimulation/Text/UnicodeText.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

namespace {

using Property = GameSettings::Property;

// The properties shown on the main menu's network panel; a change to them counts only while that
// panel is on screen.
bool networkPanelWatches(Property p) {
    return p == Property::shareOnLocalNetwork || p == Property::autoAcceptPlayers;
}

// The properties shown on the settings panel; a change to them counts on the main menu and on the
// pause screen.
bool settingsPanelWatches(Property p) {
    return p == Property::drivingMode || p == Property::mouseSensitivity ||
           p == Property::touchSensitivity || p == Property::stickSensitivity ||
           p == Property::isMuted || p == Property::showPerformance;
}

// What a joining player is told when the host lets it in.
std::string acceptedNotice(const AppModel& app) {
    // A generic notice is used when the session has no client role or the host gave no name.
    const auto client = app.session().role().client();
    if (client == nullptr || client->hostName().empty()) return "The host accepted you";
    return client->hostName() + " accepted you";
}

}  // namespace

MenuController::MenuController(AppModel& app, const TextMeasure& measure)
    : app_(app), measure_(measure) {
    // Each settings change goes through settingChanged, which decides whether the app model hears
    // of it.
    settingsObserver_ =
        app_.settings().subscribe([this](Property property) { settingChanged(property); });
}

MenuController::~MenuController() = default;

void MenuController::settingChanged(Property property) {
    // The panels tell the app model of changes only while they are on screen: the network
    // panel on the main menu, the settings panel there and on the pause screen.
    const AppModel::Screen screen = app_.screen();
    const bool networkShown = screen == AppModel::Screen::menu;
    const bool settingsShown =
        screen == AppModel::Screen::menu || screen == AppModel::Screen::paused;
    if ((networkShown && networkPanelWatches(property)) ||
        (settingsShown && settingsPanelWatches(property))) {
        // Changes made off screen, or to other properties, are not passed on.
        app_.settingsDidChange();
    }
}

// Clears all per-screen state. screenWantsFocus_ asks the next followLayers to give the new screen
// its default focus once.
void MenuController::resetForNewScreen() {
    state_ = MenuViewState{};
    sheet_.reset();
    sheetScroll_ = 0;
    focused_.reset();
    hovered_.reset();
    pressed_.reset();
    scroll_ = 0;
    screenWantsFocus_ = true;
    openModals_.clear();
    arenaNotice_.clear();
}

// Picks the first enabled prominent control in layout order, or else the first enabled control;
// nullopt when the layer has no enabled control.
std::optional<std::string> MenuController::defaultFocus(const Layer& layer) const {
    const Node* first = nullptr;
    for (const Node* node : controls(layer.root)) {
        if (!node->enabled) continue;
        if (node->prominent) return node->id;
        if (first == nullptr) first = node;
    }
    return first ? std::optional(first->id) : std::nullopt;
}

// Keeps openModals_ in step with the modal layers now shown, matched by name from the bottom up.
// Example: open [A, B] and shown [A, C] keeps 1, closes B and puts focus back where it was before
// B, then opens C, saving that focus and moving to C's default.
void MenuController::followLayers() {
    std::vector<const Layer*> modals;
    for (const Layer& layer : layers_) {
        if (layer.modal) modals.push_back(&layer);
    }
    std::size_t kept = 0;
    while (kept < openModals_.size() && kept < modals.size() &&
           openModals_[kept].name == modals[kept]->name) {
        ++kept;
    }
    // Closing from the top down leaves the focus that was saved by the lowest closed modal.
    while (openModals_.size() > kept) {
        focused_ = openModals_.back().returnFocus;
        openModals_.pop_back();
    }
    for (std::size_t i = kept; i < modals.size(); ++i) {
        openModals_.push_back({modals[i]->name, focused_});
        focused_ = defaultFocus(*modals[i]);
    }
    // The screen's default focus is given only once after a screen change, and not while a modal
    // covers it.
    if (screenWantsFocus_ && screenLayer() != nullptr) {
        screenWantsFocus_ = false;
        if (modals.empty()) focused_ = defaultFocus(*screenLayer());
    }
}

void MenuController::update(ViewSize size, double now) {
    // Counts every rebuild, so observers can tell that the layers changed.
    ++revision_;
    now_ = now;
    size_ = size;
    const AppModel::Screen screen = app_.screen();
    if (shownScreen_ != screen) {
        // Worked out before resetForNewScreen, which clears arenaNotice_ and the remembered
        // screen.
        const bool joined =
            shownScreen_ == AppModel::Screen::joining && screen == AppModel::Screen::playing;
        resetForNewScreen();
        if (joined) arenaNotice_ = acceptedNotice(app_);
        shownScreen_ = screen;
    }
    layers_.clear();
    // The width a screen may use: the window less 14 points of padding on each side, and at least
    // 1. Example: a 300-point window offers 272.
    const float offeredWidth = std::max(static_cast<float>(size.width) - 28, 1.0f);
    // Modal layers are laid out unscrolled; for the others scroll_ is cut back to the new
    // maxScroll, so shrinking content cannot leave it scrolled past its end.
    auto addScreen = [&](std::string name, Node root, float maxWidth, bool modal = false) {
        Layer layer{std::move(name), std::move(root), {}, modal};
        layer.geometry = layOutScreen(layer.root, maxWidth, size, modal ? 0 : scroll_, measure_);
        if (!modal) scroll_ = std::min(scroll_, layer.geometry.maxScroll);
        layers_.push_back(std::move(layer));
    };
    switch (screen) {
    case AppModel::Screen::menu:
        addScreen("menu", mainMenu(app_, state_, std::min(mainMenuMaxWidth, offeredWidth), now),
                  mainMenuMaxWidth);
        break;
    case AppModel::Screen::joining:
        addScreen("joining", joiningView(app_), overlayMaxWidth);
        break;
    case AppModel::Screen::paused:
        addScreen("paused", pauseView(app_, state_, std::min(overlayMaxWidth, offeredWidth)),
                  overlayMaxWidth);
        break;
    case AppModel::Screen::roundOver:
        addScreen("roundOver", roundOverView(app_), overlayMaxWidth);
        break;
    // While playing no screen layer is built; only join requests or nothing show.
    case AppModel::Screen::playing:
        break;
    }
    // Join request cards show over every screen but the main menu, while hosting with pending
    // requests.
    if (screen != AppModel::Screen::menu && app_.session().role().isHosting() &&
        !app_.lobby().joinRequests().empty()) {
        Layer layer{std::string(joinRequestsLayer), joinRequestsView(app_), {}, false};
        layer.geometry = layOutTopLayer(layer.root, size, measure_);
        // A screen under the cards keeps to the space below them, so neither hides the other.
        if (!layers_.empty()) {
            // Example: an 800-point window with 120 points of cards lays the screen out 680 tall
            // and moves it down 120. The max keeps the height at least 1.
            const float below = static_cast<float>(layer.geometry.content.height);
            Layer& base = layers_.front();
            const ViewSize rest{size.width,
                                std::max(size.height - static_cast<double>(below), 1.0)};
            base.geometry =
                layOutScreen(base.root, base.name == "menu" ? mainMenuMaxWidth : overlayMaxWidth,
                             rest, scroll_, measure_);
            base.geometry.originY += below;
        }
        layers_.push_back(std::move(layer));
    }
    // Sheet layers exist only on the main menu while services are shown; otherwise the sheet
    // object and its scroll are dropped, so the next opening starts afresh.
    if (screen == AppModel::Screen::menu && state_.showsServices) {
        addSheetLayers(size);
    } else {
        sheet_.reset();
        sheetScroll_ = 0;
    }

    // Panels draw their border in, and pulsing texts start their pulse, when they appear.
    std::map<std::string, double> appeared;
    // Each panel or pulsing node keeps the time it first appeared; a new one gets now. Ids no
    // longer shown are dropped, so a node that comes back starts its effect again.
    for (const Layer& layer : layers_) {
        forEachNode(layer.root, [&](const Node& node) {
            if (node.kind != NodeKind::panel && !node.pulsing) return;
            const auto known = state_.appeared.find(node.id);
            appeared[node.id] = known == state_.appeared.end() ? now : known->second;
        });
    }
    state_.appeared = std::move(appeared);

    // Run after all layers are built, since it compares the modal layers now present with those
    // open before.
    followLayers();
    // Focus stays only on a control that takes input: not under a modal layer over it. One
    // that went with its control moves to the default of the top modal layer, or else of
    // the screen (a join request's card that was decided).
    if (focused_) {
        // activeControls stops at the top modal layer, so a control under it counts as
        // unreachable.
        const auto active = activeControls();
        const bool reachable = std::any_of(active.begin(), active.end(),
                                           [&](const Node* node) { return node->id == *focused_; });
        if (!reachable) {
            focused_.reset();
            if (!openModals_.empty()) {
                if (const Layer* top = layer(openModals_.back().name)) {
                    focused_ = defaultFocus(*top);
                }
            } else if (const Layer* screen = screenLayer()) {
                focused_ = defaultFocus(*screen);
            }
        }
    }
    // Fields follow the focus settled above, and the lighting follows both.
    followFields();
    updateLighting();
}

// With a sheet maker the sheet is made once and kept while shown; its close callback only clears
// showsServices, which drops it on the next update. Without one a single services sheet is built
// from the view state.
void MenuController::addSheetLayers(ViewSize size) {
    std::vector<MenuSheet::Layer> made;
    if (sheetMaker_) {
        // The sheet is built once and kept across updates until it closes.
        if (!sheet_) sheet_ = sheetMaker_(app_, [this] { state_.showsServices = false; });
        made = sheet_->layers();
    } else {
        made.push_back({"sheet", servicesSheet(state_), overlayMaxWidth});
    }
    float sheetScale = 0;
    for (std::size_t i = 0; i < made.size(); ++i) {
        // Every sheet layer is modal and marked as part of the sheet; scroll and the back key look
        // for that mark.
        Layer layer{std::move(made[i].name), std::move(made[i].root), {}, true, true};
        // Only the sheet itself scrolls; a dialog over it stands in the middle.
        const float scroll = i == 0 ? sheetScroll_ : 0;
        layer.geometry = layOutScreen(layer.root, made[i].maxWidth, size, scroll, measure_);
        // Example: maxWidth 400 and idealHeight 500 give an ideal of 428 by 524, so the sheet is
        // scaled to fit that size rather than its measured content.
        if (i == 0 && made[i].idealHeight > 0) {
            // As laid out by layOutScreen: the content padded 14 by 12 points.
            const ViewSize ideal{made[i].maxWidth + 28.0, made[i].idealHeight + 24.0};
            placeScreen(layer.geometry, screenScale(size, ideal), size, scroll);
        }
        if (i == 0) {
            // Dialogs over the sheet take the sheet's scale so both match; if that scale is 0 they
            // keep their own layout.
            sheetScale = layer.geometry.scale;
            sheetScroll_ = std::min(sheetScroll_, layer.geometry.maxScroll);
        } else if (sheetScale > 0) {
            placeScreen(layer.geometry, sheetScale, size, 0);
        }
        layers_.push_back(std::move(layer));
    }
}

// A control is lit while pressed, hovered, or focused with the focus ring shown. When its target
// flips, the easing restarts from its current level, so a reversal mid-fade does not jump.
void MenuController::updateLighting() {
    std::map<std::string, Lighting, std::less<>> lighting;
    for (const Layer& layer : layers_) {
        for (const Node* node : controls(layer.root)) {
            const bool active = pressed_ == node->id || hovered_ == node->id ||
                                (focusShown_ && focused_ == node->id);
            Lighting l;
            if (const auto known = lighting_.find(node->id); known != lighting_.end()) {
                l = known->second;
            }
            if (l.target != active) {
                // lit reads the old map, which is replaced only after the loop.
                l.from = lit(node->id);
                l.target = active;
                l.since = now_;
            }
            lighting[node->id] = l;
        }
    }
    // Controls that no longer show lose their lighting.
    lighting_ = std::move(lighting);
}

float MenuController::lit(std::string_view id) const {
    const auto found = lighting_.find(id);
    // An unknown id is unlit.
    if (found == lighting_.end()) return 0;
    const Lighting& l = found->second;
    const auto t = static_cast<float>(std::clamp((now_ - l.since) / lightingSeconds, 0.0, 1.0));
    const float eased = 1 - (1 - t) * (1 - t);
    const float target = l.target ? 1.0f : 0.0f;
    return l.from + (target - l.from) * eased;
}

bool MenuController::isEasing(std::string_view id) const {
    const auto found = lighting_.find(id);
    return found != lighting_.end() && now_ - found->second.since < lightingSeconds;
}

// Null when nothing is shown, or when only join request cards are, since that layer is never a
// screen.
const MenuController::Layer* MenuController::screenLayer() const {
    if (layers_.empty() || layers_.front().name == joinRequestsLayer) return nullptr;
    return &layers_.front();
}

// The first layer by that name, bottom up.
const MenuController::Layer* MenuController::layer(std::string_view name) const {
    for (const Layer& layer : layers_) {
        if (layer.name == name) return &layer;
    }
    return nullptr;
}

const Node* MenuController::control(std::string_view id) const {
    for (const Layer& layer : layers_) {
        // The lowest layer holding a control with that id wins; a non-control node with the id is
        // skipped.
        if (const Node* node = findNode(layer.root, id); node && node->isControl()) return node;
    }
    return nullptr;
}

// Enabled controls from the top layer down, stopping after the first modal layer, so nothing under
// a modal can be focused or performed.
std::vector<const Node*> MenuController::activeControls() const {
    std::vector<const Node*> result;
    // A modal layer takes all input; otherwise the top layer comes first.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        for (const Node* node : controls(it->root)) {
            if (node->enabled) result.push_back(node);
        }
        if (it->modal) break;
    }
    return result;
}

// Tests the top layer first and stops at a modal one, so a point over a modal's background hits
// nothing beneath it.
const Node* MenuController::hit(float x, float y) const {
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (const Node* node = hitTest(it->root, it->geometry, x, y)) return node;
        if (it->modal) break;
    }
    return nullptr;
}

bool MenuController::pointerMoved(float x, float y) {
    const Node* node = hit(x, y);
    // Hovering does not depend on being enabled; pressing does.
    hovered_ = node ? std::optional(node->id) : std::nullopt;
    // A drag from a press in a field selects.
    if (draggingField_ && pressed_ == draggingField_) {
        if (Field* f = field(*draggingField_)) {
            const auto [px, py] = fieldPoint(*f, x, y);
            if (f->editor.drag(px, py)) followFields();
        }
    }
    updateLighting();
    return node != nullptr;
}

// Returns true when a node was hit or a menu is showing, so the press is not passed to whatever is
// under the menu.
bool MenuController::pointerDown(float x, float y, int clicks) {
    const Node* node = hit(x, y);
    // A pointer press hides the focus ring until the next key.
    focusShown_ = false;
    pressed_ = node && node->enabled ? std::optional(node->id) : std::nullopt;
    draggingField_.reset();
    // A click puts the caret in a text field where it points and takes it out of one
    // elsewhere; a double click selects a word, a triple click everything.
    if (node && node->kind == NodeKind::textField) {
        focused_ = node->id;
        if (Field* f = field(node->id)) {
            const auto [px, py] = fieldPoint(*f, x, y);
            // Three or more clicks select everything and two select a word; a single click places
            // the caret and starts a drag.
            if (clicks >= 3) {
                f->editor.selectAll();
            } else if (clicks == 2) {
                f->editor.selectWord(f->editor.placement().hit(px, py));
            } else {
                f->editor.press(px, py);
                draggingField_ = node->id;
            }
            followFields();
        }
    } else if (focused_) {
        // A press elsewhere takes the focus out of a text field, but leaves it on any other
        // control.
        if (const Node* f = control(*focused_); f && f->kind == NodeKind::textField) {
            focused_.reset();
        }
    }
    updateLighting();
    return node != nullptr || isShowing();
}

bool MenuController::pointerUp(float x, float y) {
    const Node* node = hit(x, y);
    // A click needs the release over the same control the press began on; a release elsewhere only
    // cancels the press.
    const bool clicked = node && pressed_ && *pressed_ == node->id;
    pressed_.reset();
    draggingField_.reset();
    if (clicked) {
        activate(*node);
    } else {
        updateLighting();
    }
    return clicked;
}

bool MenuController::scroll(float points) {
    if (layers_.empty()) return false;
    // A sheet on top scrolls the sheet and rebuilds at once. Otherwise the front layer scrolls,
    // and the new offset takes effect at the next update.
    if (layers_.back().sheet) {
        // The sheet itself is the first of its layers; a dialog over it does not scroll.
        const auto sheet =
            std::find_if(layers_.begin(), layers_.end(), [](const Layer& l) { return l.sheet; });
        sheetScroll_ = std::clamp(sheetScroll_ + points, 0.0f, sheet->geometry.maxScroll);
        update(size_, now_);
        return true;
    }
    const float limit = layers_.front().geometry.maxScroll;
    scroll_ = std::clamp(scroll_ + points, 0.0f, limit);
    return true;
}

// Groups consecutive options of one selector into a single stop, so Tab passes over a whole
// selector at once.
std::vector<std::vector<const Node*>> MenuController::focusStops() const {
    std::vector<std::vector<const Node*>> stops;
    for (const Node* node : activeControls()) {
        const bool sameSelector = node->kind == NodeKind::option && !node->group.empty() &&
                                  !stops.empty() && stops.back().front()->group == node->group;
        if (sameSelector) {
            stops.back().push_back(node);
        } else {
            stops.push_back({node});
        }
    }
    return stops;
}

void MenuController::moveFocus(int step) {
    const auto stops = focusStops();
    if (stops.empty()) return;
    const auto current = std::find_if(stops.begin(), stops.end(), [&](const auto& stop) {
        return focused_ && std::any_of(stop.begin(), stop.end(),
                                       [&](const Node* node) { return node->id == *focused_; });
    });
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    // Example: with 5 stops at stop 0, step -1 gives (0 + (-1 % 5) + 5) % 5 = 4, wrapping to the
    // last. With nothing focused, forward starts at the first and back at the last.
    std::ptrdiff_t index = 0;
    if (current == stops.end()) {
        index = step > 0 ? 0 : count - 1;
    } else {
        index = ((current - stops.begin()) + step % count + count) % count;
    }
    // A selector is entered at its selected option, or at its first while none is selected.
    const auto& stop = stops[static_cast<std::size_t>(index)];
    const auto selected =
        std::find_if(stop.begin(), stop.end(), [](const Node* node) { return node->selected; });
    focused_ = (selected != stop.end() ? *selected : stop.front())->id;
    // Counted as a change even though the layers are not rebuilt here.
    ++revision_;
    revealFocus();
    updateLighting();
}

// Collects the enabled options of the same group in layout order and chooses the neighbour in the
// arrow's direction.
void MenuController::moveSelection(const Node& option, int step) {
    std::vector<const Node*> options;
    for (const Node* node : activeControls()) {
        if (node->kind == NodeKind::option && node->group == option.group) options.push_back(node);
    }
    const auto at = std::find(options.begin(), options.end(), &option);
    if (at == options.end()) return;
    // At either end the arrow goes no further, as in a GTK radio group.
    const std::ptrdiff_t index = (at - options.begin()) + step;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(options.size())) return;
    // Moving to an option is choosing it, as the pointer's click on it is.
    activate(*options[static_cast<std::size_t>(index)]);
    revealFocus();
}

// Scrolls only a scrollable sheet layer holding the focused control, keeping 8 points clear at the
// window's edges. Example: a control whose top is 12 points above the window, margin included,
// scrolls the sheet up by 12.
void MenuController::revealFocus() {
    if (!focused_) return;
    for (const Layer& l : layers_) {
        if (!l.sheet || l.geometry.maxScroll <= 0) continue;
        const Node* node = findNode(l.root, *focused_);
        if (!node) continue;
        const float top = l.geometry.toWindowY(node->frame.y) - 8;
        const float bottom = l.geometry.toWindowY(node->frame.maxY()) + 8;
        const auto height = static_cast<float>(size_.height);
        float scroll = sheetScroll_;
        if (top < 0) scroll += top;
        if (bottom > height) scroll += bottom - height;
        scroll = std::clamp(scroll, 0.0f, l.geometry.maxScroll);
        if (scroll != sheetScroll_) {
            sheetScroll_ = scroll;
            update(size_, now_);
        }
        // Only the first sheet layer holding the control is considered.
        return;
    }
}

bool MenuController::editingText() const {
    const Node* node = focused_ ? control(*focused_) : nullptr;
    return node && node->kind == NodeKind::textField;
}

// A text field only takes the focus; other controls take it and run their action, then the layers
// are rebuilt.
void MenuController::activate(const Node& node) {
    if (!node.enabled) return;
    if (node.kind == NodeKind::textField) {
        focused_ = node.id;
        updateLighting();
        return;
    }
    // The control acted on takes the focus, so a sheet it opens gives the focus back to it.
    focused_ = node.id;
    // The action may change what shows; it runs from its own copy.
    const auto action = node.action;
    if (action) action();
    update(size_, now_);
}

// Any key shows the focus ring. A field gets the key first; only what it leaves goes to focus
// moves and activation.
bool MenuController::key(MenuKey key, KeyModifiers modifiers) {
    if (layers_.empty()) return false;
    if (!focusShown_) {
        focusShown_ = true;
        updateLighting();
    }
    if (editingText()) {
        // fieldKey returns nullopt for a key it leaves to the menu, and a taken or not-taken
        // answer otherwise.
        if (const std::optional<bool> taken = fieldKey(key, modifiers)) return *taken;
    }
    const Node* focusedNode = focused_ ? control(*focused_) : nullptr;
    const bool editing = focusedNode && focusedNode->kind == NodeKind::textField;
    switch (key) {
    case MenuKey::next:
    case MenuKey::down:
        moveFocus(1);
        return true;
    case MenuKey::previous:
    case MenuKey::up:
        moveFocus(-1);
        return true;
    case MenuKey::right:
    case MenuKey::left:
        // In a selector they choose; elsewhere they move on as Tab and Shift+Tab do.
        if (focusedNode && focusedNode->kind == NodeKind::option && !focusedNode->group.empty()) {
            moveSelection(*focusedNode, key == MenuKey::right ? 1 : -1);
        } else {
            moveFocus(key == MenuKey::right ? 1 : -1);
        }
        return true;
    case MenuKey::activate:
        // A field has no action of its own: Enter in it keeps it focused.
        if (focusedNode && !editing) activate(*focusedNode);
        // Reports the key as taken whenever some control is focused, even when nothing ran.
        return focusedNode != nullptr;
    case MenuKey::back:
        // In the sheet the back key closes its dialog, or else the sheet, even from a field.
        if (layers_.back().sheet) {
            // sheet_->back closes a dialog and reports whether it did; when it does not, or there
            // is no sheet object, the sheet itself closes.
            if (!sheet_ || !sheet_->back()) state_.showsServices = false;
            update(size_, now_);
            return true;
        }
        // A field keeps the focus: Tab leaves it.
        return editing;
    // Editing keys are taken only inside a field, which is handled above.
    case MenuKey::lineBreak:
    case MenuKey::deleteBackward:
    case MenuKey::deleteForward:
    case MenuKey::home:
    case MenuKey::end:
    case MenuKey::selectAll:
    case MenuKey::copy:
    case MenuKey::cut:
    case MenuKey::paste:
    case MenuKey::undo:
        return false;
    }
    return false;
}

// Needs focused_ to be set, as editingText ensures. A move rebuilds only when the editor reports a
// change; an edit also passes the new text to the field's owner.
std::optional<bool> MenuController::fieldKey(MenuKey key, KeyModifiers modifiers) {
    const Node* node = control(*focused_);
    Field* f = field(*focused_);
    if (node == nullptr || f == nullptr) return std::nullopt;
    FieldEditor& editor = f->editor;
    const auto edit = node->edit;
    const bool multiline = node->multiline;
    const bool shift = modifiers.shift;
    const bool control = modifiers.control;
    const auto moved = [&](bool changed) {
        if (changed) update(size_, now_);
        return true;
    };
    const auto edited = [&](bool changed) {
        if (changed) editedField(edit, editor.text());
        return true;
    };
    switch (key) {
    case MenuKey::left:
    case MenuKey::right:
        // Control moves by word, Shift extends the selection.
        return moved(editor.move(control ? FieldStep::word : FieldStep::character,
                                 key == MenuKey::right, shift));
    case MenuKey::up:
    case MenuKey::down:
        // A one-line field leaves them to the focus, as a desktop's form does.
        if (!multiline) return std::nullopt;
        return moved(editor.move(FieldStep::row, key == MenuKey::down, shift));
    case MenuKey::home:
    case MenuKey::end:
        // Control with Home or End goes to the text's ends, otherwise to the row's ends.
        return moved(editor.move(control ? FieldStep::textEnd : FieldStep::rowEnd,
                                 key == MenuKey::end, shift));
    case MenuKey::deleteBackward:
    case MenuKey::deleteForward:
        return edited(editor.erase(key == MenuKey::deleteForward, control));
    case MenuKey::lineBreak:
        // A one-line field takes the line break and does nothing with it.
        if (!multiline) return true;
        return text("\n");
    case MenuKey::selectAll:
        return moved(editor.selectAll());
    case MenuKey::copy:
    case MenuKey::cut: {
        const std::string selected = editor.selectedText();
        // With nothing selected copy and cut do nothing, and the clipboard keeps what it held.
        if (selected.empty()) return true;
        if (clipboard_.write) {
            clipboard_.write(selected);
        } else {
            // Without a platform clipboard the text stays in this controller, where paste finds
            // it.
            ownClipboard_ = selected;
        }
        // The cut text is erased as Backspace erases, without the word step.
        if (key == MenuKey::cut) return edited(editor.erase(false, false));
        return true;
    }
    case MenuKey::paste:
        // Paste reads the platform clipboard when one is set, else the controller's own copy.
        return text(clipboard_.read ? clipboard_.read() : ownClipboard_);
    case MenuKey::undo:
        return edited(editor.undo());
    default:
        return std::nullopt;
    }
}

// Hands the text to the field's owner and then rebuilds, so the editor follows whatever text the
// owner keeps.
void MenuController::editedField(const std::function<void(std::string)>& edit,
                                 const std::string& text) {
    // The owner may change the text again (cut it to a limit); the editor follows it then.
    if (edit) edit(text);
    update(size_, now_);
}

// Commits typed or pasted text into the focused field, bounded by the field's character limit. A
// field without an edit handler takes nothing.
bool MenuController::text(std::string_view utf8) {
    const Node* node = focused_ ? control(*focused_) : nullptr;
    if (!node || node->kind != NodeKind::textField || !node->edit) return false;
    Field* f = field(node->id);
    if (f == nullptr) return false;
    // Committed text ends a composition.
    composition_.reset();
    const auto edit = node->edit;
    if (f->editor.insert(utf8, node->characterLimit)) {
        editedField(edit, f->editor.text());
    } else {
        // The editor reported no change, yet the composition was cleared, so the field is still
        // redrawn.
        update(size_, now_);
    }
    return true;
}

// Empty text at start 0 ends the composition. Otherwise `start` counts code points into the
// current composition. Example: with "ab" and start 1, "a" is kept and the new piece follows it.
bool MenuController::compose(std::string_view utf8, std::size_t start) {
    if (!editingText()) return false;
    if (utf8.empty() && start == 0) {
        composition_.reset();
    } else {
        // A piece after the first goes after the composition's first `start` code points.
        std::string text;
        // A start given for another field's composition, or with none open, keeps nothing before
        // the new piece.
        if (start > 0 && composition_ && composition_->field == *focused_) {
            const std::string& before = composition_->text;
            std::size_t at = 0;
            // Steps one code point at a time by skipping UTF-8 continuation bytes, stopping at the
            // composition's end when start runs past it.
            for (std::size_t n = 0; n < start && at < before.size(); ++n) {
                ++at;
                while (at < before.size() &&
                       (static_cast<unsigned char>(before[at]) & 0xC0) == 0x80) {
                    ++at;
                }
            }
            text = before.substr(0, at);
        }
        text.append(utf8);
        composition_ = Composition{*focused_, std::move(text)};
    }
    update(size_, now_);
    return true;
}

// Editor state is looked up by the field node's id; null when that field was not shown at the last
// rebuild.
const MenuController::Field* MenuController::field(std::string_view id) const {
    const auto found = fields_.find(id);
    return found == fields_.end() ? nullptr : &found->second;
}

MenuController::Field* MenuController::field(std::string_view id) {
    const auto found = fields_.find(id);
    return found == fields_.end() ? nullptr : &found->second;
}

// Turns a window point into the field's text coordinates: within its box, plus the horizontal
// scroll and the rows scrolled away. Example: firstRow 2 at a line height of 16 adds 32.
std::pair<float, float> MenuController::fieldPoint(const Field& f, float x, float y) const {
    const float lineHeight = f.editor.placement().lineHeight;
    return {f.geometry.fromWindowX(x) - f.box.x + f.scrollX,
            f.geometry.fromWindowY(y) - f.box.y + static_cast<float>(f.firstRow) * lineHeight};
}

// A field already followed in this pass is skipped, so when two fields share an id only the first
// one's layout is used.
void MenuController::followFields() {
    // Runs with every rebuild: the fields are followed where they are kept, and only those
    // that no longer show go.
    for (auto& [id, f] : fields_) f.shown = false;
    for (const Layer& layer : layers_) {
        forEachNode(layer.root, [&](const Node& node) {
            if (node.kind != NodeKind::textField) return;
            auto found = fields_.find(node.id);
            if (found == fields_.end()) {
                found =
                    fields_.emplace(node.id, Field(FieldEditor(node.text, node.multiline))).first;
                // The largest size_t marks a field not yet placed, so followField scrolls it to
                // its end once.
                found->second.firstRow = std::numeric_limits<std::size_t>::max();
            } else if (found->second.shown) {
                return;
            }
            found->second.shown = true;
            followField(found->second, node, layer.geometry);
        });
    }
    // Fields that did not show in any layer lose their editor, and with it the caret and undo.
    std::erase_if(fields_, [](const auto& entry) { return !entry.second.shown; });
    // A composition dies when the focus leaves its field or leaves text editing.
    if (composition_ && (composition_->field != focused_ || !editingText())) composition_.reset();
}

// Updates one field's editor and box and works out what part of its text shows, keeping the caret
// in view while focused.
void MenuController::followField(Field& f, const Node& node, const ScreenGeometry& geometry) {
    FieldEditor& editor = f.editor;
    editor.follow(node.text);
    f.geometry = geometry;
    f.box = {node.frame.x + node.padding.left, node.frame.y + node.padding.top,
             std::max(node.frame.width - node.padding.horizontal(), 1.0f),
             std::max(node.frame.height - node.padding.vertical(), 1.0f)};
    // Placed again when the text, the field's width or the font's widths changed.
    const float measured = measure_.width(node.text, fieldFontSize, 0, FontFace::mono);
    if (f.placedText != node.text || f.placedWidth != f.box.width || f.placedMeasure != measured) {
        editor.place(placeField(node.text, node.multiline, f.box.width, measure_));
        f.placedText = node.text;
        f.placedWidth = f.box.width;
        f.placedMeasure = measured;
    }
    const FieldSelection selection = editor.selection();
    std::size_t caret = selection.caret;
    // The composition is shown in a copy of the text inserted at the caret, placed again only when
    // that copy, the box width or the measured width changes.
    if (composition_ && composition_->field == node.id) {
        std::string shown = node.text;
        shown.insert(caret, composition_->text);
        const float shownWidth = measure_.width(shown, fieldFontSize, 0, FontFace::mono);
        if (!f.composed || shown != f.composedText || f.placedWidth != f.box.width ||
            f.composedMeasure != shownWidth) {
            f.composed = placeField(shown, node.multiline, f.box.width, measure_);
            f.composedText = std::move(shown);
            f.composedMeasure = shownWidth;
        }
        // During a composition the caret is kept after the composed text.
        caret += composition_->text.size();
    } else {
        f.composed.reset();
        f.composedText.clear();
    }
    const FieldPlacement& placement = f.composed ? *f.composed : editor.placement();
    const bool focused = focused_ == node.id;
    if (!node.multiline) {
        f.firstRow = 0;
        // The caret stands a point after its boundary and is a point and a half wide.
        constexpr float caretRoom = 3;
        if (!focused) {
            f.scrollX = 0;
        } else {
            const float x = placement.caretX(caret);
            // Example: a 100-point box with the caret at 150 and scrollX 0 gives 153 > 100, so
            // scrollX becomes 53.
            if (x + caretRoom - f.scrollX > f.box.width) f.scrollX = x + caretRoom - f.box.width;
            if (x < f.scrollX) f.scrollX = x;
        }
        // Never scrolled past the text's end plus the caret's room, nor below 0.
        f.scrollX = std::clamp(f.scrollX, 0.0f,
                               std::max(placement.width() + caretRoom - f.box.width, 0.0f));
    } else {
        const std::size_t rows = placement.rows.size();
        // Example: 10 rows shown at most 4 at a time give 6 as the last first row.
        const std::size_t lastFirst = rows > fieldMaximumLines ? rows - fieldMaximumLines : 0;
        // A field first shown shows its end, where typing goes.
        if (f.firstRow == std::numeric_limits<std::size_t>::max()) f.firstRow = lastFirst;
        if (focused) {
            const std::size_t row = placement.rowOf(caret);
            if (row < f.firstRow) f.firstRow = row;
            // Scrolls the fewest rows that bring the caret's row into view.
            if (row >= f.firstRow + fieldMaximumLines) f.firstRow = row + 1 - fieldMaximumLines;
        }
        f.firstRow = std::min(f.firstRow, lastFirst);
    }
}

// What to draw for a field. During a composition the composed copy is drawn, the composed range is
// marked, and the selection collapses to the composition's end.
std::optional<MenuController::FieldLook> MenuController::fieldLook(std::string_view id) const {
    const Field* f = field(id);
    if (f == nullptr) return std::nullopt;
    FieldLook look;
    look.scrollX = f->scrollX;
    look.firstRow = f->firstRow;
    look.selection = f->editor.selection();
    if (f->composed && composition_) {
        look.text = f->composedText;
        look.placement = &*f->composed;
        look.compositionStart = look.selection.caret;
        look.compositionEnd = look.selection.caret + composition_->text.size();
        look.selection = {look.compositionEnd, look.compositionEnd};
    } else {
        look.text = f->editor.text();
        look.placement = &f->editor.placement();
    }
    return look;
}

// The caret's box, one point wide and a row tall, in window coordinates; nullopt unless a field is
// being edited.
std::optional<Rect> MenuController::textInputRect() const {
    if (!editingText()) return std::nullopt;
    const auto look = fieldLook(*focused_);
    const Field* f = field(*focused_);
    if (!look || f == nullptr) return std::nullopt;
    const FieldPlacement& p = *look->placement;
    const std::size_t caret = look->selection.caret;
    // Rows scrolled away are subtracted, so a caret above the shown rows gets a negative row.
    const auto row = static_cast<float>(p.rowOf(caret)) - static_cast<float>(look->firstRow);
    const Rect caretBox{f->box.x + p.caretX(caret) - look->scrollX, f->box.y + row * p.lineHeight,
                        1, p.lineHeight};
    return f->geometry.toWindow(caretBox);
}

std::optional<MenuController::FieldSelection> MenuController::fieldSelection(
    std::string_view id) const {
    const Field* f = field(id);
    if (f == nullptr) return std::nullopt;
    return f->editor.selection();
}

// Sets a selection only in a text field that is an active control now, then rebuilds to follow it.
bool MenuController::setFieldSelection(std::string_view id, FieldSelection selection) {
    const Node* node = activeControl(id);
    Field* f = field(id);
    if (node == nullptr || node->kind != NodeKind::textField || f == nullptr) return false;
    f->editor.select(selection);
    update(size_, now_);
    return true;
}

// Frames for each code point of the placed text in window coordinates, every code point of one
// glyph sharing that glyph's box.
std::vector<Rect> MenuController::characterFrames(std::string_view id) const {
    const Field* f = field(id);
    if (f == nullptr) return {};
    const FieldPlacement& p = f->editor.placement();
    const std::string& text = f->editor.text();
    std::vector<Rect> frames;
    for (const FieldGlyph& g : p.glyphs) {
        const float row = static_cast<float>(g.row) - static_cast<float>(f->firstRow);
        const Rect box = f->geometry.toWindow(
            {f->box.x + g.x - f->scrollX, f->box.y + row * p.lineHeight, g.width, p.lineHeight});
        // One box for each code point of the character: every byte but a continuation byte
        // starts one.
        for (std::size_t i = g.start; i < g.end; ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) frames.push_back(box);
        }
    }
    return frames;
}

const Node* MenuController::activeControl(std::string_view id) const {
    for (const Node* node : activeControls()) {
        if (node->id == id) return node;
    }
    return nullptr;
}

// Runs a control by id as a click would, but only an active one, so a control under a modal cannot
// be performed.
bool MenuController::perform(std::string_view id) {
    const Node* node = activeControl(id);
    if (node == nullptr) return false;
    activate(*node);
    ++revision_;
    return true;
}

// The replacement runs through a new editor, so the field's character limit and line rules apply
// to it. The caret goes after it, and then the owner gets the text.
bool MenuController::replaceText(std::string_view id, std::string_view utf8) {
    const Node* node = activeControl(id);
    if (node == nullptr || node->kind != NodeKind::textField || !node->edit) return false;
    FieldEditor replaced("", node->multiline);
    replaced.insert(utf8, node->characterLimit);
    const auto edit = node->edit;
    // The caret goes after the new text.
    if (Field* f = field(id)) {
        f->editor.follow(replaced.text());
        f->editor.select({replaced.text().size(), replaced.text().size()});
    }
    edit(replaced.text());
    update(size_, now_);
    return true;
}

// How soon the menu must be drawn again: about every 1/60 second while lighting eases or a node
// appeared under 0.3 seconds ago, every 1/30 while anything pulses, at once when the sheet asks
// for it, and when the scanning hint falls due. nullopt means nothing changes by itself.
std::optional<double> MenuController::nextChange() const {
    std::optional<double> soonest;
    auto consider = [&](double seconds) {
        // A time already past counts as 0.
        if (!soonest || seconds < *soonest) soonest = std::max(seconds, 0.0);
    };
    for (const auto& [id, l] : lighting_) {
        if (now_ - l.since < lightingSeconds) consider(1.0 / 60);
    }
    for (const auto& [id, since] : state_.appeared) {
        if (now_ - since < 0.3) consider(1.0 / 60);
    }
    for (const Layer& layer : layers_) {
        forEachNode(layer.root, [&](const Node& node) {
            if (node.pulsing) consider(1.0 / 30);
        });
    }
    if (sheet_ && sheet_->needsUpdate()) consider(0);
    if (state_.scanningSince && !state_.scanningForAWhile) {
        consider(*state_.scanningSince + scanningHintDelay - now_);
    }
    return soonest;
}

}  // namespace rf::menus
