#pragma once

// A sheet of text fields bound to the test's own strings, driven as a player drives them, with
// the caret and selection written into the text: `|` where the caret stands, `^` where the
// selection's anchor stands.

#include <SDL.h>
#include <unicode/utf8.h>

#include <ostream>
#include <string>
#include <vector>

#include "App/Menus/Kit/MenuWidgets.hpp"
#include "App/Menus/tests/GtkFieldReference.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf::menus {

// A failure shows a field's caret and selection as numbers (byte offsets).
inline void PrintTo(const FieldSelection& selection, std::ostream* out) {
    *out << "caret " << selection.caret;
    if (!selection.empty()) *out << ", selection " << selection.start() << "-" << selection.end();
}

}  // namespace rf::menus

namespace rf::menus::testing_support {

// A sheet with a one-line field of at most 24 characters and a multi-line field 200 points
// wide inside, each bound to a string of the test's.
class FieldSheet final : public MenuSheet {
public:
    // The multi-line field's owner keeps at most `linesKept` bytes of what it is given (0:
    // all), as the support description's owner cuts it to its limit.
    FieldSheet(std::string& line, std::string& lines, const std::size_t& linesKept)
        : line_(line), lines_(lines), linesKept_(linesKept) {}
    std::vector<Layer> layers() override {
        Node line = wireTextField("line", "Line", line_, [this](std::string t) { line_ = t; });
        line.limit = {24};
        line.fixedWidth = 150;  // 130 points of text: 15 characters show
        Node lines = wireTextField("lines", "Lines", lines_, [this](std::string t) {
            lines_ = linesKept_ > 0 ? t.substr(0, linesKept_) : t;
        });
        lines.multiline = true;
        lines.limit = {};
        lines.fixedWidth = 220;  // 200 points of text: 23 characters a row
        Node other = wireButton("other", "OTHER", false, false, true, [] {});
        return {{"sheet", vstack(12, Align::leading, {line, lines, other}), 400, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }

private:
    std::string& line_;
    std::string& lines_;
    const std::size_t& linesKept_;
};

struct FieldInput {
    MenuKey key = MenuKey::left;
    KeyModifiers modifiers;
    std::string typed;  // text typed instead of a key
};
inline FieldInput press(MenuKey key, KeyModifiers modifiers = {}) { return {key, modifiers, {}}; }
inline FieldInput type(std::string text) { return {MenuKey::left, {}, std::move(text)}; }
// An SDL key pressed, as SDL hands it over.
inline SDL_Event sdlKey(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    return event;
}
constexpr KeyModifiers withShift{true, false};
constexpr KeyModifiers withCtrl{false, true};
constexpr KeyModifiers withShiftCtrl{true, true};

struct FieldHarness {
    FieldHarness() {
        // The clipboard and the primary selection are the test's to read and set.
        h.menus->fields().setSharedTexts(
            {[this] { return clipboard; }, [this](const std::string& t) { clipboard = t; }},
            {[this] { return primary; }, [this](const std::string& t) { primary = t; }});
        h.menus->setSheetMaker([this](AppModel&, std::function<void()>) {
            return std::make_unique<FieldSheet>(line, lines, linesKept);
        });
        h.menus->state().showsServices = true;
        h.refresh();
    }

    // `marked`: the text with `|` where the caret stands and `^` where the selection's anchor
    // stands (none: no selection). Puts it in the field and focuses it.
    void set(const std::string& id, std::string marked) {
        const FieldSelection selection = unmark(marked);
        (id == "line" ? line : lines) = marked;
        h.refresh();
        ASSERT_TRUE(h.click(id));
        ASSERT_TRUE(h.menus->setFieldSelection(id, selection));
    }

    // The field's text, with its caret and anchor marked as `set` takes them.
    std::string marked(const std::string& id) const {
        std::string text = id == "line" ? line : lines;
        const auto s = h.menus->fields().selection(id);
        if (!s) return "(no field)";
        if (s->anchor > s->caret) text.insert(s->anchor, "^");
        text.insert(s->caret, "|");
        if (s->anchor < s->caret) text.insert(s->anchor, "^");
        return text;
    }

    static FieldSelection unmark(std::string& marked) {
        const std::size_t caretMark = marked.find('|');
        const std::size_t anchorMark = marked.find('^');
        FieldSelection s;
        s.caret = caretMark;
        s.anchor = anchorMark == std::string::npos ? caretMark : anchorMark;
        if (anchorMark != std::string::npos && anchorMark < caretMark) --s.caret;
        if (anchorMark != std::string::npos && caretMark < anchorMark) --s.anchor;
        std::erase(marked, '|');
        std::erase(marked, '^');
        return s;
    }

    // A key pressed or text typed in the focused field.
    void apply(const FieldInput& input) {
        if (input.typed.empty()) {
            h.menus->key(input.key, input.modifiers);
        } else {
            h.menus->text(input.typed);
        }
    }

    MenuHarness h{{1280, 800}};
    std::string line;
    std::string lines;
    std::string clipboard;
    std::string primary;
    std::size_t linesKept = 0;
};

// The byte offset of code point `index` of `text`, as GTK counts offsets.
inline std::size_t byteOfCodePoint(const std::string& text, std::size_t index) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t at = 0;
    U8_FWD_N(bytes, at, static_cast<std::int32_t>(text.size()), static_cast<std::int32_t>(index));
    return static_cast<std::size_t>(at);
}

// A key as xdotool sent it to GTK ("ctrl+shift+Right").
inline FieldInput gtkKey(const std::string& sent) {
    KeyModifiers modifiers;
    std::string key = sent;
    for (std::size_t plus = key.find('+'); plus != std::string::npos; plus = key.find('+')) {
        const std::string modifier = key.substr(0, plus);
        (modifier == "shift" ? modifiers.shift : modifiers.control) = true;
        if (modifier != "shift" && modifier != "ctrl") ADD_FAILURE() << "no modifier " << sent;
        key.erase(0, plus + 1);
    }
    using K = MenuKey;
    const std::pair<const char*, MenuKey> keys[] = {{"Right", K::right},
                                                    {"Left", K::left},
                                                    {"Up", K::up},
                                                    {"Down", K::down},
                                                    {"Home", K::home},
                                                    {"End", K::end},
                                                    {"Delete", K::deleteForward},
                                                    {"BackSpace", K::deleteBackward},
                                                    {"a", K::selectAll},
                                                    {"c", K::copy},
                                                    {"v", K::paste}};
    for (const auto& [name, menuKey] : keys) {
        if (key == name) return press(menuKey, modifiers);
    }
    ADD_FAILURE() << "no key " << sent;
    return {};
}

// A step of the table that is no key, in the field `id`: another program taking the primary
// selection with a text ("primary=zz"), as the X server tells the game, a reader putting the
// caret before a code point ("reader-caret@3"), as the accessibility bridge puts it, or a
// middle click 1 point inside the left edge of a character ("middle-click@8"). False for a key.
inline bool applyGtkEvent(FieldHarness& f, const std::string& id, const std::string& step) {
    if (step.starts_with("primary=")) {
        f.primary = step.substr(step.find('=') + 1);
        f.h.menus->sharedTextTaken(MenuFields::Taken::primary);
        return true;
    }
    if (step.starts_with("reader-caret@")) {
        const std::string& text = id == "line" ? f.line : f.lines;
        const std::size_t at =
            byteOfCodePoint(text, gtk_reference::detail::number(step.substr(step.find('@') + 1)));
        EXPECT_TRUE(f.h.menus->setFieldSelection(id, {at, at})) << step;
        return true;
    }
    if (!step.starts_with("middle-click@")) return false;
    const std::size_t character = gtk_reference::detail::number(step.substr(step.find('@') + 1));
    const Rect box = f.h.menus->fields().characterFrames(id).at(character);
    f.h.menus->middleClick(box.x + 1, box.y + box.height / 2);
    return true;
}

// GTK's measured text and selection in the one-line field, or in the multi-line one for a
// measurement of GTK's text view (an id that begins with "B." or "R."), then its steps one by
// one: after each, the field's text, caret and selection are what GTK's entry or text view
// showed.
inline void replayGtkKeys(const gtk_reference::GtkKeys& row) {
    SCOPED_TRACE(row.described());
    const std::string id = row.id.starts_with("B.") || row.id.starts_with("R.") ? "lines" : "line";
    FieldHarness f;
    f.set(id, row.text + "|");
    ASSERT_TRUE(f.h.menus->setFieldSelection(id, {byteOfCodePoint(row.text, row.start.bound),
                                                  byteOfCodePoint(row.text, row.start.caret)}));
    for (const gtk_reference::GtkStep& step : row.steps) {
        if (!applyGtkEvent(f, id, step.key)) f.apply(gtkKey(step.key));
        const FieldSelection expected{byteOfCodePoint(step.text, step.after.bound),
                                      byteOfCodePoint(step.text, step.after.caret)};
        EXPECT_EQ(id == "line" ? f.line : f.lines, step.text) << "after " << step.key;
        EXPECT_EQ(f.h.menus->fields().selection(id), expected)
            << "after " << step.key << ": " << f.marked(id);
    }
}

}  // namespace rf::menus::testing_support
