#include "App/Menus/Control/MenuController.hpp"

#include <algorithm>

namespace rf::menus {

namespace {

using Property = GameSettings::Property;

bool networkPanelWatches(Property p) {
    return p == Property::shareOnLocalNetwork || p == Property::autoAcceptPlayers;
}

bool settingsPanelWatches(Property p) {
    return p == Property::drivingMode || p == Property::mouseSensitivity ||
           p == Property::touchSensitivity || p == Property::stickSensitivity ||
           p == Property::isMuted || p == Property::showPerformance;
}

// What a joining player is told when the host lets it in.
std::string acceptedNotice(const AppModel& app) {
    const auto client = app.session().role().client();
    if (client == nullptr || client->hostName().empty()) return "The host accepted you";
    return client->hostName() + " accepted you";
}

// The text field a press on `node` gives the keyboard: the node itself when it is one.
const Node* fieldTakingPress(const Node* node) {
    return node && node->kind == NodeKind::textField ? node : nullptr;
}

}  // namespace

MenuController::MenuController(AppModel& app, const TextMeasure& measure)
    : app_(app), measure_(measure), hintLayout_(measure), fields_(measure) {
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
        app_.settingsDidChange();
    }
}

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
    while (openModals_.size() > kept) {
        focused_ = openModals_.back().returnFocus;
        openModals_.pop_back();
    }
    for (std::size_t i = kept; i < modals.size(); ++i) {
        openModals_.push_back({modals[i]->name, focused_});
        focused_ = defaultFocus(*modals[i]);
    }
    if (screenWantsFocus_ && screenLayer() != nullptr) {
        screenWantsFocus_ = false;
        if (modals.empty()) focused_ = defaultFocus(*screenLayer());
    }
}

std::uint64_t MenuController::revision() const {
    Seen now{layouts_, focused_};
    if (now != seen_) {
        seen_ = std::move(now);
        ++revision_;
    }
    return revision_;
}

void MenuController::update(ViewSize size, double now) {
    ++layouts_;
    now_ = now;
    size_ = size;
    const AppModel::Screen screen = app_.screen();
    if (shownScreen_ != screen) {
        const bool joined =
            shownScreen_ == AppModel::Screen::joining && screen == AppModel::Screen::playing;
        resetForNewScreen();
        if (joined) arenaNotice_ = acceptedNotice(app_);
        shownScreen_ = screen;
    }
    layers_.clear();
    const auto made = [](std::string_view name, Node root) {
        Layer layer;
        layer.name = name;
        layer.root = std::move(root);
        return layer;
    };
    std::optional<ShownScreen> shown = shownScreen(app_, state_, size, now);
    std::optional<Layer> base;
    if (shown) base = made(shown->name, std::move(shown->root));
    std::optional<Layer> cards;
    if (screen != AppModel::Screen::menu && app_.session().role().isHosting() &&
        !app_.lobby().joinRequests().empty()) {
        cards = made(joinRequestsLayer, joinRequestsView(app_));
    }
    const bool hint = showsTakeControlHint(app_);
    const TopLayerArrangement arranged = arrangeTopLayer(
        size, cards ? &cards->root : nullptr, display_, hint ? &hintLayout_ : nullptr, measure_);
    if (base) {
        // A screen under the cards stands in the window's space below them, as a screen in a
        // window of that size: it scales and scrolls there, and is cut off at the cards.
        base->top = arranged.screen.y;
        base->geometry = layOutScreen(base->root, shown->maxWidth,
                                      {size.width, arranged.screen.height}, scroll_, measure_);
        base->geometry.originY += arranged.screen.y;
        scroll_ = std::min(scroll_, base->geometry.maxScroll);
        layers_.push_back(std::move(*base));
    }
    if (cards) {
        cards->geometry = *arranged.cards;
        layers_.push_back(std::move(*cards));
    }
    hint_.reset();
    if (hint) {
        hint_ = made("hint", arranged.hint != nullptr ? *arranged.hint : Node{});
        hint_->geometry = arranged.hintGeometry;
    }
    if (screen == AppModel::Screen::menu && state_.showsServices) {
        addSheetLayers(size);
    } else {
        sheet_.reset();
        sheetScroll_ = 0;
    }

    // Panels draw their border in, and pulsing texts start their pulse, when they appear.
    std::map<std::string, double> appeared;
    const auto noteAppearances = [&](const Layer& layer) {
        forEachNode(layer.root, [&](const Node& node) {
            if (node.kind != NodeKind::panel && !node.pulsing) return;
            const auto known = state_.appeared.find(node.id);
            appeared[node.id] = known == state_.appeared.end() ? now : known->second;
        });
    };
    if (hint_) noteAppearances(*hint_);
    for (const Layer& layer : layers_) noteAppearances(layer);
    state_.appeared = std::move(appeared);

    followLayers();
    // Focus stays only on a control that takes input: not under a modal layer over it. One
    // that went with its control moves to the default of the top modal layer, or else of
    // the screen (a join request's card that was decided).
    if (focused_) {
        const auto active = inputControls(layers_);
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
    fields_.follow(layers_, editingText() ? focused_ : std::nullopt);
    updateLighting();
}

bool MenuController::displayDrawn(std::span<const HUDGeometry::PartArea> display) {
    if (std::equal(display.begin(), display.end(), display_.begin(), display_.end())) return false;
    display_.assign(display.begin(), display.end());
    return layer(joinRequestsLayer) != nullptr;
}

void MenuController::addSheetLayers(ViewSize size) {
    std::vector<MenuSheet::Layer> made;
    if (sheetMaker_) {
        if (!sheet_) sheet_ = sheetMaker_(app_, [this] { state_.showsServices = false; });
        made = sheet_->layers();
    } else {
        made.push_back({"sheet", servicesSheet(state_), overlayMaxWidth});
    }
    float sheetScale = 0;
    for (std::size_t i = 0; i < made.size(); ++i) {
        Layer layer{std::move(made[i].name), std::move(made[i].root), {}, true, true};
        // Only the sheet itself scrolls; a dialog over it stands in the middle.
        const float scroll = i == 0 ? sheetScroll_ : 0;
        layer.geometry = layOutScreen(layer.root, made[i].maxWidth, size, scroll, measure_);
        if (i == 0 && made[i].idealHeight > 0) {
            // As laid out by layOutScreen: the content with its padding.
            const ViewSize ideal{made[i].maxWidth + 2 * screenPaddingX,
                                 made[i].idealHeight + 2 * screenPaddingY};
            placeScreen(layer.geometry, screenScale(size, ideal), size, scroll);
        }
        if (i == 0) {
            sheetScale = layer.geometry.scale;
            sheetScroll_ = std::min(sheetScroll_, layer.geometry.maxScroll);
        } else if (sheetScale > 0) {
            placeScreen(layer.geometry, sheetScale, size, 0);
        }
        layers_.push_back(std::move(layer));
    }
}

void MenuController::updateLighting() {
    lighting_.follow(
        layers_,
        [this](const std::string& id) {
            return pressed_ == id || hovered_ == id || (focusShown_ && focused_ == id);
        },
        now_);
}

const MenuController::Layer* MenuController::screenLayer() const {
    if (layers_.empty() || layers_.front().name == joinRequestsLayer) return nullptr;
    return &layers_.front();
}

const MenuController::Layer* MenuController::layer(std::string_view name) const {
    for (const Layer& layer : layers_) {
        if (layer.name == name) return &layer;
    }
    return nullptr;
}

const Node* MenuController::control(std::string_view id) const {
    for (const Layer& layer : layers_) {
        if (const Node* node = findNode(layer.root, id); node && node->isControl()) return node;
    }
    return nullptr;
}

const Node* MenuController::hit(float x, float y) const {
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        // Above its own window a layer shows nothing to hit.
        if (y >= it->top) {
            if (const Node* node = hitTest(it->root, it->geometry, x, y)) return node;
        }
        if (it->modal) break;
    }
    return nullptr;
}

bool MenuController::pointerMoved(float x, float y) {
    const Node* node = hit(x, y);
    hovered_ = node ? std::optional(node->id) : std::nullopt;
    // A drag from a press in a field selects.
    if (pressed_ && fields_.drag(x, y)) update(size_, now_);
    updateLighting();
    return node != nullptr;
}

MenuController::FocusAhead MenuController::focusAfterPress(float x, float y) const {
    if (const Node* field = fieldTakingPress(hit(x, y))) return {true, field->id, true};
    // A press elsewhere presses what it is on, whose action comes with the release.
    return {false, std::nullopt, false};
}

bool MenuController::pointerDown(float x, float y, int clicks) {
    const Node* node = hit(x, y);
    focusShown_ = false;
    pressed_ = node && node->enabled ? std::optional(node->id) : std::nullopt;
    fields_.release();
    // A click puts the caret in a text field where it points and takes it out of one
    // elsewhere.
    if (const Node* field = fieldTakingPress(node)) {
        focused_ = field->id;
        fieldChanged(fields_.press(*field, x, y, clicks));
    } else if (editingText()) {
        focused_.reset();
        update(size_, now_);
    }
    updateLighting();
    return node != nullptr || isShowing();
}

bool MenuController::pointerUp(float x, float y) {
    const Node* node = hit(x, y);
    const bool clicked = node && pressed_ && *pressed_ == node->id;
    pressed_.reset();
    fields_.release();
    if (clicked) {
        activate(*node);
    } else {
        updateLighting();
    }
    return clicked;
}

bool MenuController::middleClick(float x, float y) {
    const Node* node = hit(x, y);
    if (!node || !node->enabled || node->kind != NodeKind::textField || !node->edit) {
        return node != nullptr;
    }
    focusShown_ = false;
    focused_ = node->id;
    // Where it points as the field showed when clicked; laid out again with the focus.
    fields_.pastePrimary(*node, x, y);
    update(size_, now_);
    return true;
}

bool MenuController::sharedTextTaken(MenuFields::Taken taken) {
    const bool changed = fields_.sharedTextTaken(taken);
    fieldChanged(changed);
    return changed;
}

bool MenuController::scroll(float points, float x, float y) {
    if (layers_.empty()) return false;
    if (layers_.back().sheet) {
        // The sheet itself is the first of its layers; a dialog over it does not scroll.
        const auto sheet =
            std::find_if(layers_.begin(), layers_.end(), [](const Layer& l) { return l.sheet; });
        sheetScroll_ = std::clamp(sheetScroll_ + points, 0.0f, sheet->geometry.maxScroll);
        update(size_, now_);
        return true;
    }
    // The wheel scrolls what it is over: the screen in its own window, nothing over the cards
    // above it.
    const Layer* screen = screenLayer();
    if (screen == nullptr || !screen->window(size_).contains(x, y)) return false;
    scroll_ = std::clamp(scroll_ + points, 0.0f, screen->geometry.maxScroll);
    update(size_, now_);
    return true;
}

std::optional<MenuController::FocusMove> MenuController::focusMove(MenuKey key,
                                                                   const Node* from) const {
    int step = 0;
    switch (key) {
    case MenuKey::next:
    case MenuKey::down:
    case MenuKey::right:
        step = 1;
        break;
    case MenuKey::previous:
    case MenuKey::up:
    case MenuKey::left:
        step = -1;
        break;
    default:
        return std::nullopt;
    }
    const std::vector<const Node*> inputs = inputControls(layers_);
    // In a selector Left and Right choose; elsewhere they move on as Tab and Shift+Tab do.
    if ((key == MenuKey::left || key == MenuKey::right) && from != nullptr &&
        from->kind == NodeKind::option && !from->group.empty()) {
        return FocusMove{optionAfter(inputs, *from, step), true};
    }
    const std::optional<std::string> id = from ? std::optional(from->id) : std::nullopt;
    return FocusMove{focusAfter(focusStops(inputs), id, step), false};
}

MenuController::FocusAhead MenuController::focusAfterKey(const FocusAhead& from,
                                                         MenuKey key) const {
    if (!from.known || layers_.empty()) return from;
    const Node* node = from.focus ? control(*from.focus) : nullptr;
    if (node != nullptr && node->kind == NodeKind::textField && MenuFields::takesKey(*node, key)) {
        return from;
    }
    if (const std::optional<FocusMove> move = focusMove(key, node)) {
        if (move->to == nullptr) return from;
        return {true, move->to->id, move->to->kind == NodeKind::textField};
    }
    // Enter and Escape act on what shows (a button's action, a sheet that closes); a field's own
    // keys elsewhere do nothing.
    if (key == MenuKey::activate || key == MenuKey::back) return {false, std::nullopt, false};
    return from;
}

void MenuController::takeFocus(const Node& node) {
    focused_ = node.id;
    // The keyboard came into a field: a one-line one selects its text.
    if (const Node* field = focusedField()) fieldChanged(fields_.keyboardEntered(*field));
    revealFocus();
    updateLighting();
}

float* MenuController::scrollOf(const Layer& layer) {
    if (&layer == screenLayer()) return &scroll_;
    const auto sheet =
        std::find_if(layers_.begin(), layers_.end(), [](const Layer& l) { return l.sheet; });
    return sheet != layers_.end() && &layer == &*sheet ? &sheetScroll_ : nullptr;
}

void MenuController::revealFocus() {
    if (!focused_) return;
    for (const Layer& l : layers_) {
        const Node* node = findNode(l.root, *focused_);
        if (!node) continue;
        float* scroll = scrollOf(l);
        if (scroll == nullptr || l.geometry.maxScroll <= 0) return;
        const float wanted = scrollRevealing(l, *node, size_, *scroll);
        if (wanted != *scroll) {
            *scroll = wanted;
            update(size_, now_);
        }
        return;
    }
}

bool MenuController::editingText() const { return focusedField() != nullptr; }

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

bool MenuController::key(MenuKey key, KeyModifiers modifiers) {
    if (layers_.empty()) return false;
    if (!focusShown_) {
        focusShown_ = true;
        updateLighting();
    }
    if (const Node* field = focusedField()) {
        if (const std::optional<bool> changed = fields_.key(*field, key, modifiers)) {
            fieldChanged(*changed);
            return true;
        }
    }
    const Node* focusedNode = focused_ ? control(*focused_) : nullptr;
    const bool editing = focusedNode && focusedNode->kind == NodeKind::textField;
    if (const std::optional<FocusMove> move = focusMove(key, focusedNode)) {
        if (move->to == nullptr) return true;
        if (move->chooses) {
            // Moving to an option is choosing it, as the pointer's click on it is.
            activate(*move->to);
            revealFocus();
        } else {
            takeFocus(*move->to);
        }
        return true;
    }
    switch (key) {
    case MenuKey::activate:
        // A field has no action of its own: Enter in it keeps it focused.
        if (focusedNode && !editing) activate(*focusedNode);
        return focusedNode != nullptr;
    case MenuKey::back:
        // In the sheet the back key closes its dialog, or else the sheet, even from a field.
        if (layers_.back().sheet) {
            if (!sheet_ || !sheet_->back()) state_.showsServices = false;
            update(size_, now_);
            return true;
        }
        // A field keeps the focus: Tab leaves it.
        return editing;
    default:
        // A field's own keys, outside a field.
        return false;
    }
}

void MenuController::fieldChanged(bool changed) {
    if (changed) update(size_, now_);
}

const Node* MenuController::focusedField() const {
    const Node* node = focused_ ? control(*focused_) : nullptr;
    return node && node->kind == NodeKind::textField ? node : nullptr;
}

bool MenuController::text(std::string_view utf8) {
    const Node* node = focusedField();
    if (!node || !node->edit) return false;
    fieldChanged(fields_.text(*node, utf8));
    return true;
}

bool MenuController::compose(std::string_view utf8, std::size_t start) {
    const Node* node = focusedField();
    if (!node) return false;
    fieldChanged(fields_.compose(*node, utf8, start));
    return true;
}

std::optional<Rect> MenuController::textInputRect() const {
    if (!editingText()) return std::nullopt;
    return fields_.caretRect(*focused_);
}

bool MenuController::setFieldSelection(std::string_view id, FieldSelection selection) {
    const Node* node = activeControl(id);
    if (node == nullptr || node->kind != NodeKind::textField) return false;
    if (!fields_.select(*node, selection)) return false;
    update(size_, now_);
    return true;
}

const Node* MenuController::activeControl(std::string_view id) const {
    for (const Node* node : inputControls(layers_)) {
        if (node->id == id) return node;
    }
    return nullptr;
}

bool MenuController::perform(std::string_view id) {
    const Node* node = activeControl(id);
    if (node == nullptr) return false;
    activate(*node);
    return true;
}

bool MenuController::focus(std::string_view id) {
    const Node* node = activeControl(id);
    if (node == nullptr) return false;
    takeFocus(*node);
    return true;
}

bool MenuController::replaceText(std::string_view id, std::string_view utf8) {
    const Node* node = activeControl(id);
    if (node == nullptr || node->kind != NodeKind::textField || !node->edit) return false;
    fields_.replaceText(*node, utf8);
    update(size_, now_);
    return true;
}

std::optional<std::size_t> MenuController::insertText(std::string_view id, std::size_t at,
                                                      std::string_view utf8) {
    const Node* node = activeControl(id);
    if (node == nullptr || node->kind != NodeKind::textField || !node->edit) return std::nullopt;
    const std::optional<std::size_t> end = fields_.insertText(*node, at, utf8);
    update(size_, now_);
    return end;
}

bool MenuController::deleteText(std::string_view id, std::size_t from, std::size_t to) {
    const Node* node = activeControl(id);
    if (node == nullptr || node->kind != NodeKind::textField || !node->edit) return false;
    const bool changed = fields_.deleteText(*node, from, to);
    update(size_, now_);
    return changed;
}

std::optional<double> MenuController::nextChange() const {
    std::optional<double> soonest;
    auto consider = [&](double seconds) {
        if (!soonest || seconds < *soonest) soonest = std::max(seconds, 0.0);
    };
    if (lighting_.anyEasing(now_)) consider(1.0 / 60);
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
