/*
 * Keeps the editing state of each text field that shows in the menus, keyed by node id, and feeds
 * keyboard, pointer, input-method and assistive-technology events into each field's FieldEditor.
 * After every rebuild `follow` brings each field up to its node's text and box, places the text
 * again when needed, and works out the scroll that keeps the caret in view. Each event handler
 * runs through `handled`, which compares the field's selection before and after and, through
 * `primaryChoice`, offers, keeps or withdraws the primary selection, so at most one field's
 * selection is offered at a time. Changed text reaches the owner through `edited`. The composition
 * and the drag belong to one field each and are dropped when that field loses the keyboard or
 * stops showing.
 */
#include "App/Menus/Control/MenuFields.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace rf::menus {

// Null when no field with `id` shows; the map's `std::less<>` lets a string_view be looked up
// without building a string.
const MenuFields::Field* MenuFields::field(std::string_view id) const {
    const auto found = fields_.find(id);
    return found == fields_.end() ? nullptr : &found->second;
}

MenuFields::Field* MenuFields::field(std::string_view id) {
    const auto found = fields_.find(id);
    return found == fields_.end() ? nullptr : &found->second;
}

void MenuFields::follow(const std::vector<MenuLayer>& layers,
                        const std::optional<std::string>& focused) {
    // The fields are followed where they are kept, and only those that no longer show go.
    for (auto& [id, f] : fields_) f.shown = false;
    // When two nodes share an id, only the first one met is followed: the `shown` check skips the
    // rest.
    for (const MenuLayer& layer : layers) {
        forEachNode(layer.root, [&](const Node& node) {
            if (node.kind != NodeKind::textField) return;
            auto found = fields_.find(node.id);
            if (found == fields_.end()) {
                // A new field's editor starts from the node's text, with `firstShown` set so a
                // multi-line field opens scrolled to its end.
                found =
                    fields_.emplace(node.id, Field(FieldEditor(node.text, node.multiline))).first;
            } else if (found->second.shown) {
                return;
            }
            found->second.shown = true;
            followField(found->second, node, layer.geometry, focused == node.id);
        });
    }
    // Fields that no node named in this rebuild are dropped, editor and history with them.
    std::erase_if(fields_, [](const auto& entry) { return !entry.second.shown; });
    // A drag whose field went ends here, so `drag` never looks for it again.
    if (dragging_ && !field(*dragging_)) dragging_.reset();
    // The composition belongs to the focused field only; it is also dropped when nothing has the
    // keyboard, since a string never equals an empty optional.
    if (composition_ && composition_->field != focused) composition_.reset();
}

void MenuFields::followField(Field& f, const Node& node, const ScreenGeometry& geometry,
                             bool focused) {
    FieldEditor& editor = f.editor;
    editor.follow(node.text);
    f.geometry = geometry;
    // The text's box is the frame inside its padding, kept at least 1 point each way: a 10-point
    // frame with 16 points of horizontal padding still gets a width of 1.
    f.box = {node.frame.x + node.padding.left, node.frame.y + node.padding.top,
             std::max(node.frame.width - node.padding.horizontal(), 1.0f),
             std::max(node.frame.height - node.padding.vertical(), 1.0f)};
    // Placed again when the text or the field's width changed.
    const bool widthChanged = f.placedWidth != f.box.width;
    if (!editor.placed() || widthChanged) {
        editor.place(placeField(node.text, node.multiline, f.box.width, measure_));
        f.placedWidth = f.box.width;
    }
    const FieldSelection selection = editor.selection();
    std::size_t caret = selection.caret;
    // The composition is placed on a copy of the text, inserted at the caret: text "ab", caret 1
    // and composition "xy" give "axyb", with the caret moved on to 3.
    if (composition_ && composition_->field == node.id) {
        std::string shown = node.text;
        shown.insert(std::min(caret, shown.size()), composition_->text);
        // Placed again only when the composed text or the width changed.
        if (!f.composed || shown != f.composedText || widthChanged) {
            f.composed = placeField(shown, node.multiline, f.box.width, measure_);
            f.composedText = std::move(shown);
        }
        caret += composition_->text.size();
    } else {
        f.composed.reset();
        f.composedText.clear();
    }
    const FieldPlacement& placement = f.composed ? *f.composed : editor.placement();
    if (!node.multiline) {
        f.scrollY = 0;
        if (!focused) {
            f.scrollX = 0;
        } else {
            // Keeps the caret `fieldCaretRoom` inside the right edge: in a 100-point box with the
            // caret at x 150, `scrollX` becomes 50 + fieldCaretRoom.
            const float x = placement.caretX(caret);
            if (x + fieldCaretRoom - f.scrollX > f.box.width) {
                f.scrollX = x + fieldCaretRoom - f.box.width;
            }
            if (x < f.scrollX) f.scrollX = x;
        }
        // A text narrower than its box has an upper bound of 0 here, so it is never scrolled.
        f.scrollX = std::clamp(f.scrollX, 0.0f,
                               std::max(placement.width() + fieldCaretRoom - f.box.width, 0.0f));
    } else {
        // `last` is the furthest a multi-line field can scroll: its text's height less the box's,
        // never below 0.
        const float last = std::max(placement.height() - f.box.height, 0.0f);
        // A field first shown shows its end, where typing goes.
        if (f.firstShown) f.scrollY = last;
        f.firstShown = false;
        if (focused) {
            // No further than brings the caret whole into sight, as a text view scrolls.
            const auto [top, height] = placement.caretSpan(caret);
            if (top < f.scrollY) {
                f.scrollY = top;
            } else if (top + height > f.scrollY + f.box.height) {
                f.scrollY = top + height - f.box.height;
            }
        }
        f.scrollY = std::clamp(f.scrollY, 0.0f, last);
    }
}

// A node with no `edit` is left untold of the change.
void MenuFields::edited(const Node& node, const FieldEditor& editor) {
    // The owner may change the text again (cut it to a limit); the editor follows it then.
    const auto edit = node.edit;
    if (edit) edit(editor.text());
}

// Without the desktop's writer the text is kept here, and `read` returns it while no reader is
// set.
void MenuFields::SharedText::write(const std::string& text) {
    if (write_) {
        write_(text);
    } else {
        kept_ = text;
    }
}

// Worked cases: a selection still selecting the same text leaves the offer, even one never made; a
// new selection of "bar" offers it; an empty selection withdraws only where this field held the
// offer.
PrimaryChoice primaryChoice(const FieldSelectionState& before, const FieldSelectionState& after,
                            bool offered) {
    if (!after.text.empty()) return after == before ? PrimaryChoice::leave : PrimaryChoice::offer;
    return offered ? PrimaryChoice::withdraw : PrimaryChoice::leave;
}

// None when the field doesn't show.
std::optional<FieldSelectionState> MenuFields::selectionState(std::string_view id) const {
    const Field* f = field(id);
    if (f == nullptr) return std::nullopt;
    return FieldSelectionState{f->editor.selection(), f->editor.selectedText()};
}

template <typename Handle>
bool MenuFields::handled(std::string_view id, Handle&& handle) {
    const std::optional<FieldSelectionState> before = selectionState(id);
    const bool changed = handle();
    const std::optional<FieldSelectionState> after = selectionState(id);
    // With the field missing on either side, the primary selection is left untouched.
    if (!before || !after) return changed;
    const bool offered = offer_ && offer_->field == id;
    switch (primaryChoice(*before, *after, offered)) {
    case PrimaryChoice::leave:
        return changed;
    case PrimaryChoice::offer: {
        // One selection at a time is offered: the field that offered before lets its own go.
        const bool othersChanged = !offered && loseOffer();
        primary_.write(after->text);
        offer_ = Offer{std::string(id), after->text};
        return changed || othersChanged;
    }
    case PrimaryChoice::withdraw:
        // Nothing is offered now, unless another program has taken the primary selection
        // since. SDL cannot give an X selection up: an empty text is the closest it comes.
        if (primary_.read() == offer_->text) primary_.write({});
        offer_.reset();
        return changed;
    }
    return changed;
}

// The offer goes before the field is looked up, so even an offer whose field no longer shows is
// cleared. The field's selection collapses to its caret.
bool MenuFields::loseOffer() {
    if (!offer_) return false;
    Field* f = field(offer_->field);
    offer_.reset();
    if (f == nullptr) return false;
    const std::size_t caret = f->editor.selection().caret;
    return f->editor.select({caret, caret});
}

// `Taken::primary` always takes the offer away.
bool MenuFields::sharedTextTaken(Taken taken) {
    if (!offer_) return false;
    // Told no more than that one of the two changed hands: as far as it can tell, still the
    // field's while it holds what the field offered.
    if (taken == Taken::clipboardOrPrimary && primary_.read() == offer_->text) return false;
    return loseOffer();
}

// The owner is told only when the editor reports that the text took something, within
// `node.limit`.
bool MenuFields::insert(const Node& node, Field& f, std::string_view utf8, FieldInsertion how) {
    if (!f.editor.insert(utf8, node.limit, how)) return false;
    edited(node, f.editor);
    return true;
}

// `taken` stays empty when the field leaves the key to the menus. The answer is then none,
// whatever `handled` returned.
std::optional<bool> MenuFields::key(const Node& node, MenuKey key, KeyModifiers modifiers) {
    std::optional<bool> taken;
    const bool changed = handled(node.id, [&] {
        taken = fieldKey(node, key, modifiers);
        return taken.value_or(false);
    });
    return taken ? std::optional(changed) : std::nullopt;
}

// Every key not named here falls to `default` and belongs to the field.
bool MenuFields::takesKey(const Node& node, MenuKey key) {
    switch (key) {
    case MenuKey::next:
    case MenuKey::previous:
    case MenuKey::activate:
    case MenuKey::back:
        return false;
    case MenuKey::up:
    case MenuKey::down:
        // A one-line field leaves them to the focus, as a desktop's form does.
        return node.multiline;
    default:
        return true;
    }
}

// Moves and select-all change no text, so only erase, cut, undo and redo go through the local
// `edited`, and line breaks, typing and paste reach the owner through `insert`.
std::optional<bool> MenuFields::fieldKey(const Node& node, MenuKey key, KeyModifiers modifiers) {
    Field* f = field(node.id);
    if (f == nullptr || !takesKey(node, key)) return std::nullopt;
    FieldEditor& editor = f->editor;
    const bool shift = modifiers.shift;
    const bool control = modifiers.control;
    const auto edited = [&](bool changed) {
        if (changed) MenuFields::edited(node, editor);
        return changed;
    };
    switch (key) {
    case MenuKey::left:
    case MenuKey::right: {
        const bool right = key == MenuKey::right;
        const FieldMove move = control ? (right ? FieldMove::wordRight : FieldMove::wordLeft)
                                       : (right ? FieldMove::right : FieldMove::left);
        return editor.move(move, shift);
    }
    case MenuKey::up:
    case MenuKey::down:
        return editor.move(key == MenuKey::down ? FieldMove::down : FieldMove::up, shift);
    case MenuKey::home:
    case MenuKey::end: {
        const bool end = key == MenuKey::end;
        const FieldMove move = control ? (end ? FieldMove::textEnd : FieldMove::textStart)
                                       : (end ? FieldMove::end : FieldMove::home);
        return editor.move(move, shift);
    }
    case MenuKey::deleteBackward:
    case MenuKey::deleteForward:
        return edited(editor.erase(key == MenuKey::deleteForward, control));
    case MenuKey::lineBreak:
        if (!node.multiline) return false;
        // Through `commit`, so a line break also ends a composition.
        return commit(node, *f, "\n");
    case MenuKey::selectAll:
        return editor.selectAll();
    case MenuKey::copy:
    case MenuKey::cut: {
        const std::string selected = editor.selectedText();
        if (selected.empty()) return false;
        clipboard_.write(selected);
        // Copy writes the clipboard but leaves the field as it was, so it answers false.
        if (key == MenuKey::cut) return edited(editor.erase(false, false));
        return false;
    }
    case MenuKey::paste:
        composition_.reset();
        return insert(node, *f, clipboard_.read(), FieldInsertion::pasted);
    case MenuKey::undo:
        return edited(editor.undo());
    case MenuKey::redo:
        return edited(editor.redo());
    case MenuKey::next:
    case MenuKey::previous:
    case MenuKey::activate:
    case MenuKey::back:
        // Left to the menus (takesKey).
        return std::nullopt;
    }
    // Reached only by a key value the switch doesn't name.
    return std::nullopt;
}

bool MenuFields::text(const Node& node, std::string_view utf8) {
    return handled(node.id, [&] {
        Field* f = field(node.id);
        return f != nullptr && commit(node, *f, utf8);
    });
}

// True also when only a composition ended and the insert took nothing.
bool MenuFields::commit(const Node& node, Field& f, std::string_view utf8) {
    // Committed text ends a composition, whether or not an empty one came first.
    const bool composing = composition_.has_value();
    composition_.reset();
    return insert(node, f, utf8, FieldInsertion::typed) || composing;
}

// False when the field doesn't show.
bool MenuFields::compose(const Node& node, std::string_view utf8, std::size_t start) {
    if (field(node.id) == nullptr) return false;
    // An empty piece at 0 ends the composition; true when there was one to end.
    if (utf8.empty() && start == 0) {
        const bool composing = composition_.has_value();
        composition_.reset();
        return composing;
    }
    // A piece after the first goes after the composition's first `start` code points.
    std::string text;
    // A piece for another field, or with no composition under way, starts afresh and ignores
    // `start`.
    if (start > 0 && composition_ && composition_->field == node.id) {
        const std::string& before = composition_->text;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(before.data());
        const auto length = static_cast<std::int32_t>(before.size());
        std::int32_t at = 0;
        // Moves `at` forward by `start` code points, stopping at the text's end; `start` is capped
        // to fit the macro's int32 count. With "aéb" and start 2, `at` is 3 and "aé" is kept.
        U8_FWD_N(bytes, at, length,
                 static_cast<std::int32_t>(
                     std::min<std::size_t>(start, std::numeric_limits<std::int32_t>::max())));
        text = before.substr(0, static_cast<std::size_t>(at));
    }
    text.append(utf8);
    composition_ = Composition{node.id, std::move(text)};
    return true;
}

// A multi-line field keeps its caret and selection and answers false.
bool MenuFields::keyboardEntered(const Node& node) {
    return handled(node.id, [&] {
        Field* f = field(node.id);
        return f != nullptr && !node.multiline && f->editor.selectAll();
    });
}

// Window point to layer coordinates, then relative to the text's box, plus the scroll, giving a
// point in the placement's coordinates.
std::pair<float, float> MenuFields::fieldPoint(const Field& f, float x, float y) const {
    return {f.geometry.fromWindowX(x) - f.box.x + f.scrollX,
            f.geometry.fromWindowY(y) - f.box.y + f.scrollY};
}

// Any earlier drag ends; only a press that neither selects a word nor everything starts a new one.
bool MenuFields::press(const Node& node, float x, float y, int clicks) {
    dragging_.reset();
    return handled(node.id, [&] {
        Field* f = field(node.id);
        if (f == nullptr) return false;
        const auto [px, py] = fieldPoint(*f, x, y);
        if (clicks >= 3) return f->editor.selectAll();
        if (clicks == 2) return f->editor.selectWord(f->editor.placement().hit(px, py));
        dragging_ = node.id;
        return f->editor.press(px, py);
    });
}

bool MenuFields::drag(float x, float y) {
    if (!dragging_) return false;
    const std::string id = *dragging_;
    return handled(id, [&] {
        Field* f = field(id);
        if (f == nullptr) return false;
        const auto [px, py] = fieldPoint(*f, x, y);
        return f->editor.drag(px, py);
    });
}

// The primary selection is read before the field changes.
bool MenuFields::pastePrimary(const Node& node, float x, float y) {
    return handled(node.id, [&] {
        Field* f = field(node.id);
        if (f == nullptr) return false;
        const std::string primary = primary_.read();
        const auto [px, py] = fieldPoint(*f, x, y);
        const std::size_t at = f->editor.placement().hit(px, py);
        composition_.reset();
        const FieldSelection s = f->editor.selection();
        // Its edges included: a click there lands in the selection too.
        const bool within = !s.empty() && at >= s.start() && at <= s.end();
        // The field's own selection pasted within itself leaves the text as it is: a GTK text
        // view leaves its selection too, an entry ends it at its end.
        if (within && primary == f->editor.selectedText()) {
            // A multi-line field changes nothing here and answers false.
            return !node.multiline && f->editor.select({s.end(), s.end()});
        }
        // Anything else goes in where the click points and keeps the selected text: a GTK
        // entry's selection goes when another program takes the primary selection, so the
        // click there lands in text no longer selected.
        const bool moved = f->editor.select({at, at});
        const std::size_t size = f->editor.text().size();
        const bool pasted = insert(node, *f, primary, FieldInsertion::pasted);
        if (!node.multiline) return pasted || moved;
        // A text view's caret and selection stay with the text they stood at, also a caret
        // where the paste goes in, which then stands after it, as GTK 3's text view keeps them.
        const std::size_t grown = f->editor.text().size() - size;
        const auto kept = [at, grown](std::size_t offset) {
            return offset >= at ? offset + grown : offset;
        };
        // Selection anchor 2 and caret 8 with 3 bytes pasted at 5 become anchor 2 and caret 11.
        f->editor.select({kept(s.anchor), kept(s.caret)});
        return pasted;
    });
}

// True whenever the field shows, even when the selection stays the same.
bool MenuFields::select(const Node& node, FieldSelection selection) {
    return handled(node.id, [&] {
        Field* f = field(node.id);
        if (f == nullptr) return false;
        f->editor.putSelection(selection);
        return true;
    });
}

bool MenuFields::replaceText(const Node& node, std::string_view utf8) {
    return handled(node.id, [&] {
        Field* f = field(node.id);
        if (f == nullptr) return false;
        // Kept so it can be put back when the new text takes nothing.
        const FieldSelection selection = f->editor.selection();
        // Selecting all first makes the insert replace the whole text.
        f->editor.selectAll();
        if (f->editor.insert(utf8, node.limit, FieldInsertion::pasted)) {
            edited(node, f->editor);
            return true;
        }
        // Only an empty text empties the field: one the field takes nothing of (control
        // characters alone) leaves it as it was.
        if (utf8.empty()) {
            // Erasing the selection, which is the whole text, empties the field.
            f->editor.erase(false, false);
            edited(node, f->editor);
            return true;
        }
        f->editor.putSelection(selection);
        return false;
    });
}

// The offset is returned whatever `handled` answers; the primary selection still follows the new
// selection.
std::optional<std::size_t> MenuFields::insertText(const Node& node, std::size_t at,
                                                  std::string_view utf8) {
    std::optional<std::size_t> end;
    handled(node.id, [&] {
        Field* f = field(node.id);
        if (f == nullptr) return false;
        end = f->editor.change(at, at, utf8, node.limit, !node.multiline);
        if (!end) return false;
        edited(node, f->editor);
        return true;
    });
    return end;
}

bool MenuFields::deleteText(const Node& node, std::size_t from, std::size_t to) {
    return handled(node.id, [&] {
        Field* f = field(node.id);
        // An empty text between `from` and `to` takes that range out.
        if (f == nullptr || !f->editor.change(from, to, {}, node.limit)) return false;
        edited(node, f->editor);
        return true;
    });
}

std::optional<FieldSelection> MenuFields::selection(std::string_view id) const {
    const Field* f = field(id);
    if (f == nullptr) return std::nullopt;
    return f->editor.selection();
}

// `text` views strings inside the field, valid until the next follow or edit.
std::optional<MenuFields::Look> MenuFields::look(std::string_view id) const {
    const Field* f = field(id);
    if (f == nullptr) return std::nullopt;
    Look look;
    look.scrollX = f->scrollX;
    look.scrollY = f->scrollY;
    look.selection = f->editor.selection();
    // With a composition the caret drawn goes after it: caret 1 and a 6-byte composition mark 1 to
    // 7, with the caret at 7.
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

std::optional<Rect> MenuFields::caretRect(std::string_view id) const {
    // Through `look`, so a caret after a composition is found in the composed placement.
    const auto look = this->look(id);
    const Field* f = field(id);
    if (!look || f == nullptr) return std::nullopt;
    const FieldPlacement& p = *look->placement;
    const std::size_t caret = look->selection.caret;
    const auto [top, height] = p.caretSpan(caret);
    // A box 1 point wide at the caret, moved by the scroll, then turned into window points.
    const Rect caretBox{f->box.x + p.caretX(caret) - look->scrollX, f->box.y + top - look->scrollY,
                        1, height};
    return f->geometry.toWindow(caretBox);
}

std::vector<std::size_t> MenuFields::rowStarts(std::string_view id) const {
    const Field* f = field(id);
    if (f == nullptr) return {};
    std::vector<std::size_t> starts;
    // From the editor's placement, which never holds a composition.
    for (const FieldRow& row : f->editor.placement().rows) starts.push_back(row.start);
    return starts;
}

std::vector<Rect> MenuFields::characterFrames(std::string_view id) const {
    const Field* f = field(id);
    if (f == nullptr) return {};
    const FieldPlacement& p = f->editor.placement();
    const std::string& text = f->editor.text();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::vector<Rect> frames;
    // The frames come from the editor's placement and text, with no composition in them.
    for (const FieldGlyph& g : p.glyphs) {
        const Rect box = f->geometry.toWindow(
            {f->box.x + g.x - f->scrollX, f->box.y + g.top - f->scrollY, g.width, g.height});
        // One box for each code point of the character.
        for (auto i = static_cast<std::int32_t>(g.start); i < static_cast<std::int32_t>(g.end);) {
            // Advances `i` by one code point, stopping at the glyph's end: a glyph of "e" and a
            // 2-byte combining accent gives two frames, both with the glyph's box.
            U8_FWD_1(bytes, i, static_cast<std::int32_t>(g.end));
            frames.push_back(box);
        }
    }
    return frames;
}

}  // namespace rf::menus
