#pragma once

// The menus' text fields: the editing state of every field that shows (one `FieldEditor`
// each, kept across the per-frame rebuild of the nodes and following the owner's text), where
// their characters stand and how far they are scrolled, an input method's composition, the
// clipboard and the desktop's primary selection, the pointer's drag, and the keys that concern
// a field. The controller decides which field has the keyboard and where the pointer goes;
// what happens inside a field happens here. Each input returns whether the field changed, so
// the controller lays the menus out again; a changed text has gone to the field's owner
// through the node's `edit`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/Menus/Control/MenuInput.hpp"
#include "App/Menus/Fields/FieldEditor.hpp"

namespace rf::menus {

// A field's caret and selection with the text it selects.
struct FieldSelectionState {
    FieldSelection selection;
    std::string text;
    bool operator==(const FieldSelectionState&) const = default;
};

// The primary selection's one rule, as a GTK entry or text view keeps it, applied after every
// event a field handles, from the field's selection before and after it and whether the
// primary selection offers that field's selection (`offered`): a selection that changed and
// selects something is offered, whichever field offered before; an offer stands only while
// its field selects something, so it is withdrawn once that field selects nothing; anything
// else, another field's empty selection among it, leaves the offer as it is.
enum class PrimaryChoice { leave, offer, withdraw };
PrimaryChoice primaryChoice(const FieldSelectionState& before, const FieldSelectionState& after,
                            bool offered);

class MenuFields final {
public:
    // `measure` must outlive the fields.
    explicit MenuFields(const TextMeasure& measure) : measure_(measure) {}

    // A text the desktop keeps for every program: its clipboard, which copy and cut write and
    // paste reads, or its primary selection, which a field's selection offers and a middle
    // click pastes. Read and written through the desktop's functions where it has them, else
    // kept here.
    class SharedText final {
    public:
        SharedText() = default;
        SharedText(std::function<std::string()> read, std::function<void(const std::string&)> write)
            : read_(std::move(read)), write_(std::move(write)) {}
        std::string read() const { return read_ ? read_() : kept_; }
        void write(const std::string& text);

    private:
        std::function<std::string()> read_;
        std::function<void(const std::string&)> write_;
        std::string kept_;
    };
    // Until they are set, the fields keep their own.
    void setSharedTexts(SharedText clipboard, SharedText primary) {
        clipboard_ = std::move(clipboard);
        primary_ = std::move(primary);
    }
    // What the desktop says another program took: its primary selection (the X server says
    // which it took), or its clipboard or its primary selection (SDL's word does not say).
    enum class Taken { primary, clipboardOrPrimary };
    // The desktop says another program took a text it keeps. Once the primary selection is
    // another program's, whatever text it holds (the same perhaps), the selection it offered
    // goes and its caret stays where it was, as a GTK entry or text view lets its selection go
    // once it no longer owns the primary selection; told only that one of the two changed
    // hands, the offer stands while the primary selection holds what it offered. True when a
    // field changed.
    bool sharedTextTaken(Taken taken);
    // Whether the primary selection offers a field's selection: only then does another
    // program's taking it concern the fields.
    bool offersPrimarySelection() const { return offer_.has_value(); }

    // After every rebuild: follows the fields that show in `layers` (their texts, placements
    // and scroll), `focused` being the control with the keyboard; the others' state goes.
    void follow(const std::vector<MenuLayer>& layers, const std::optional<std::string>& focused);

    // Whether the field `node` takes `key` as its own: every key but those it leaves to the
    // menus, Tab and Shift+Tab, Enter and Escape, and Up and Down in a one-line field.
    static bool takesKey(const Node& node, MenuKey key);
    // A key in the focused field `node`: none when the field leaves it to the menus
    // (`takesKey`), else whether the field changed.
    std::optional<bool> key(const Node& node, MenuKey key, KeyModifiers modifiers);
    // Text typed or committed by an input method, at the caret; it ends any composition.
    bool text(const Node& node, std::string_view utf8);
    // An input method's composition at the caret: drawn there, underlined, with the caret
    // after it, until text commits it. SDL hands a long composition over in pieces: `start`
    // counts the code points of the composition before this piece (0: a new composition). An
    // empty one ends it.
    bool compose(const Node& node, std::string_view utf8, std::size_t start);
    struct Composition {
        std::string field;
        std::string text;
    };
    const std::optional<Composition>& composition() const { return composition_; }
    // The keyboard moved to the field (Tab, Shift+Tab, the arrows): a one-line field's text is
    // selected whole, as a desktop's entry selects it, so typing replaces it.
    bool keyboardEntered(const Node& node);

    // The pointer, in window points. `clicks`: 1 places the caret and starts a drag that
    // selects, 2 selects a word, 3 everything.
    bool press(const Node& node, float x, float y, int clicks);
    bool drag(float x, float y);
    void release() { dragging_.reset(); }
    // A middle click: the primary selection pasted where it points, the selected text kept;
    // within the field's own selection (at either edge too), which the primary selection
    // holds, the text stays as it is. A one-line field's caret goes after what was pasted,
    // and the selection clicked within ends at its end, as a GTK entry's do; a multi-line
    // field's caret and selection stay with the text they stood at, as a GTK text view's do.
    bool pastePrimary(const Node& node, float x, float y);

    // For assistive technologies: the caret and selection set from outside the keyboard
    // (offsets between any two code points, as a GTK entry takes them, clamped to the text),
    // and the whole text replaced as if typed into the field emptied, as one step of its
    // history: only an empty text empties it; one it takes nothing of (control characters
    // alone) leaves it as it was, and the answer is false.
    bool select(const Node& node, FieldSelection selection);
    bool replaceText(const Node& node, std::string_view utf8);
    // `utf8` put in at `at`, and the text between `from` and `to` taken out (offsets between
    // code points of the text as it stands, cut to it), each as one step of the history and
    // within the field's limit; the caret and selection keep their places in the text around
    // it, as a GTK text view's do, but a one-line field's caret then stands after what went
    // in, as a GTK entry's does. Where what went in ends; none when the field does not show or
    // took nothing.
    std::optional<std::size_t> insertText(const Node& node, std::size_t at, std::string_view utf8);
    bool deleteText(const Node& node, std::size_t from, std::size_t to);

    // The field's caret and selection; none when no such field shows.
    std::optional<FieldSelection> selection(std::string_view id) const;
    // Where each Unicode code point of the field's text is drawn, in window points, in text
    // order (one rect per code point, so index i is ATK offset i; code points within one
    // grapheme cluster share its box). Text scrolled out of the field's visible part still
    // gets its (outside) box. Empty when the field doesn't show.
    std::vector<Rect> characterFrames(std::string_view id) const;
    // Where each row the field draws of its text starts (its placement's rows: a multi-line
    // field's wrapped lines and those after its line breaks), as byte offsets into its text,
    // the first at 0, in the placement the characters' frames are of. Empty when the field
    // doesn't show.
    std::vector<std::size_t> rowStarts(std::string_view id) const;
    // The field's caret in window points, where an input method puts its candidates.
    std::optional<Rect> caretRect(std::string_view id) const;

    // What the drawing shows of a field: its text with any composition in it, where the
    // characters stand, the caret and selection, the composition and the scroll.
    struct Look {
        std::string_view text;
        const FieldPlacement* placement = nullptr;
        FieldSelection selection;
        std::size_t compositionStart = 0;
        std::size_t compositionEnd = 0;
        // How far its text is scrolled: left in a one-line field, up in a multi-line one.
        float scrollX = 0;
        float scrollY = 0;
    };
    // None while the field doesn't show.
    std::optional<Look> look(std::string_view id) const;

private:
    struct Field {
        explicit Field(FieldEditor e) : editor(std::move(e)) {}
        FieldEditor editor;
        // The placement of the text with the composition in it, while there is one.
        std::optional<FieldPlacement> composed;
        std::string composedText;
        // What the placements were made for: the text's box width.
        float placedWidth = -1;
        float scrollX = 0;
        float scrollY = 0;
        bool firstShown = true;
        // The text's box in the layout, and the layer's geometry.
        Rect box;
        ScreenGeometry geometry;
        // Found in what shows by the latest rebuild.
        bool shown = false;
    };
    void followField(Field& field, const Node& node, const ScreenGeometry& geometry, bool focused);
    const Field* field(std::string_view id) const;
    Field* field(std::string_view id);
    // Hands the editor's text to the field's owner.
    static void edited(const Node& node, const FieldEditor& editor);
    // A window point in the field's placement.
    std::pair<float, float> fieldPoint(const Field& field, float x, float y) const;
    // Inserts at the caret as typed or pasted, and tells the owner.
    bool insert(const Node& node, Field& field, std::string_view utf8, FieldInsertion how);
    // Text typed or committed at the caret, which ends any composition.
    bool commit(const Node& node, Field& field, std::string_view utf8);
    // A key in the field, as `key`, before the primary selection follows it.
    std::optional<bool> fieldKey(const Node& node, MenuKey key, KeyModifiers modifiers);
    std::optional<FieldSelectionState> selectionState(std::string_view id) const;
    // Runs `handle`, an event in the field `id` that returns whether the field changed, and then
    // lets the primary selection follow the field's selection (see `primaryChoice`): true when
    // the field changed, or another field's selection went with its offer.
    template <typename Handle>
    bool handled(std::string_view id, Handle&& handle);
    // The field whose selection the primary selection offered loses the offer, and with it the
    // selection; true when that selection changed.
    bool loseOffer();

    const TextMeasure& measure_;
    std::map<std::string, Field, std::less<>> fields_;
    std::optional<std::string> dragging_;
    std::optional<Composition> composition_;
    SharedText clipboard_;
    SharedText primary_;
    // What the primary selection offers, and the field whose selection it is, while that
    // selection lasts.
    struct Offer {
        std::string field;
        std::string text;
    };
    std::optional<Offer> offer_;
};

}  // namespace rf::menus
