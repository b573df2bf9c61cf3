#include "App/Accessibility/AccessibleText.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App/Accessibility/ReaderOffsets.hpp"
#include "App/Accessibility/TextBoundaries.hpp"

namespace rf::access {
namespace {

// --- AtkText and AtkEditableText: offsets count characters ------------------------------

const std::string& textOf(gpointer text) { return dataOf(text).element.text; }

gint characterCount(AtkText* text) {
    const std::string& value = textOf(text);
    return static_cast<gint>(g_utf8_strlen(value.data(), static_cast<gssize>(value.size())));
}

gchar* textRange(AtkText* text, gint start, gint end) {
    const CharacterSpan span = readSpan(start, end, characterCount(text));
    return g_utf8_substring(textOf(text).c_str(), span.start, span.end);
}

gint caretOf(const Element& element) {
    return characterOfByte(element.text, element.selection.caret);
}

// The selected characters, first to last; none when the selection is empty.
std::optional<std::pair<gint, gint>> selectedSpan(const Element& element) {
    const gint anchor = characterOfByte(element.text, element.selection.anchor);
    const gint caret = caretOf(element);
    if (anchor == caret) return std::nullopt;
    return std::pair{std::min(anchor, caret), std::max(anchor, caret)};
}

gint caretOffset(AtkText* text) { return caretOf(dataOf(text).element); }

// The app's side of a field that takes a reader's edits and carets now, or null.
AccessibleActions* editing(gpointer text) {
    const AccessibleData& data = dataOf(text);
    return data.element.has(enabled) ? data.actions : nullptr;
}

// A reader puts the caret, with the selection from `anchor` to it, as the keyboard would.
gboolean placeSelection(AtkText* text, gint anchor, gint caret, AccessibleActions::Selecting how) {
    AccessibleActions* actions = editing(text);
    return actions != nullptr && actions->select(dataOf(text).element.control, anchor, caret, how);
}

gboolean setCaretOffset(AtkText* text, gint offset) {
    return placeSelection(text, offset, offset, AccessibleActions::Selecting::caret);
}

// A field has one selection at most.
gint selectionCount(AtkText* text) { return selectedSpan(dataOf(text).element) ? 1 : 0; }

gchar* selectionText(AtkText* text, gint index, gint* start, gint* end) {
    const auto span = selectedSpan(dataOf(text).element);
    const bool found = index == 0 && span.has_value();
    if (start != nullptr) *start = found ? span->first : 0;
    if (end != nullptr) *end = found ? span->second : 0;
    return found ? textRange(text, span->first, span->second) : nullptr;
}

// The caret goes to the end offset, as in a GTK entry: a selection made backwards has the
// caret at its start. Put over the one selection that stands, or added where none does.
gboolean setSelection(AtkText* text, gint index, gint start, gint end) {
    return index == 0 ? placeSelection(text, start, end, AccessibleActions::Selecting::replacing)
                      : FALSE;
}

gboolean addSelection(AtkText* text, gint start, gint end) {
    return placeSelection(text, start, end, AccessibleActions::Selecting::adding);
}

// The selection goes; the caret stays where it is.
gboolean removeSelection(AtkText* text, gint index) {
    if (index != 0 || selectionCount(text) == 0) return FALSE;
    AccessibleActions* actions = editing(text);
    return actions != nullptr && actions->deselect(dataOf(text).element.control);
}

// --- Where the characters are --------------------------------------------------------------

// The box of the character at `offset`, in window points. At the end of the text, an empty box
// where the text ends: after the last character in a field, and at the right end of the last
// row of a label or a note, whose rows read left to right.
std::optional<menus::Rect> characterBox(const Element& element, gint offset) {
    const std::vector<menus::Rect>& boxes = element.characterBounds;
    if (offset < 0 || static_cast<std::size_t>(offset) > boxes.size()) return std::nullopt;
    if (static_cast<std::size_t>(offset) < boxes.size()) {
        return boxes[static_cast<std::size_t>(offset)];
    }
    if (boxes.empty()) return std::nullopt;
    const menus::Rect& last = boxes.back();
    float end = last.maxX();
    if (element.role != Role::entry) {
        for (const menus::Rect& box : boxes) {
            if (box.y == last.y) end = std::max(end, box.maxX());
        }
    }
    return menus::Rect{end, last.y, 0, last.height};
}

// A box in whole points: a field's with its edges rounded, so that neighbouring characters meet;
// a label's or a note's from its leading edge rounded down to its trailing edge rounded up, in
// the direction the character is read, as GTK's label gives its characters'.
AtkTextRectangle wholeBox(AtkText* text, const menus::Rect& r, bool rightToLeft) {
    if (dataOf(text).element.role == Role::entry) {
        const auto left = static_cast<gint>(std::lround(r.x));
        const auto top = static_cast<gint>(std::lround(r.y));
        return {left, top, static_cast<gint>(std::lround(r.maxX())) - left,
                static_cast<gint>(std::lround(r.maxY())) - top};
    }
    const auto leading = static_cast<gint>(std::floor(rightToLeft ? r.maxX() : r.x));
    const auto trailing = static_cast<gint>(std::ceil(rightToLeft ? r.x : r.maxX()));
    const auto top = static_cast<gint>(std::floor(r.y));
    return {std::min(leading, trailing), top, std::abs(trailing - leading),
            static_cast<gint>(std::ceil(r.maxY())) - top};
}

// The character's box at `offset` as a reader is told it, in `coordinates`; none where
// `characterBox` has none.
std::optional<AtkTextRectangle> readerBox(AtkText* text, gint offset, AtkCoordType coordinates) {
    const Element& element = dataOf(text).element;
    const auto found = characterBox(element, offset);
    if (!found) return std::nullopt;
    const auto at = static_cast<std::size_t>(offset);
    const bool rightToLeft = at < element.rightToLeft.size() && element.rightToLeft[at];
    return wholeBox(text, inCoordinates(text, *found, coordinates), rightToLeft);
}

// No character, no box: an empty one at 0 (ATK turns a negative width into a box of its own).
void characterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coordinates) {
    const AtkTextRectangle box = readerBox(text, offset, coordinates).value_or(AtkTextRectangle{});
    if (x != nullptr) *x = box.x;
    if (y != nullptr) *y = box.y;
    if (width != nullptr) *width = box.width;
    if (height != nullptr) *height = box.height;
}

// The least box that holds the characters' boxes as a reader is told them.
void rangeExtents(AtkText* text, gint start, gint end, AtkCoordType coordinates,
                  AtkTextRectangle* rect) {
    if (rect == nullptr) return;
    *rect = {0, 0, 0, 0};
    const auto count = static_cast<gint>(dataOf(text).element.characterBounds.size());
    const gint from = std::clamp(start, 0, count);
    const gint to = end < 0 ? count : std::clamp(end, from, count);
    if (from >= to) return;
    AtkTextRectangle all = *readerBox(text, from, coordinates);
    for (gint i = from + 1; i < to; ++i) {
        const AtkTextRectangle box = *readerBox(text, i, coordinates);
        const gint right = std::max(all.x + all.width, box.x + box.width);
        const gint bottom = std::max(all.y + all.height, box.y + box.height);
        all.x = std::min(all.x, box.x);
        all.y = std::min(all.y, box.y);
        all.width = right - all.x;
        all.height = bottom - all.y;
    }
    *rect = all;
}

// The character whose box, as a reader is told it, holds the point; -1 for none.
gint offsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coordinates) {
    const auto count = static_cast<gint>(dataOf(text).element.characterBounds.size());
    for (gint i = 0; i < count; ++i) {
        const AtkTextRectangle box = *readerBox(text, i, coordinates);
        if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) {
            return i;
        }
    }
    return -1;
}

// The fields' text has one look throughout: one run without attributes. A reader splits the
// text it speaks by these runs, so the run must span the text.
AtkAttributeSet* runAttributes(AtkText* text, gint, gint* start, gint* end) {
    if (start != nullptr) *start = 0;
    if (end != nullptr) *end = characterCount(text);
    return nullptr;
}

AtkAttributeSet* defaultAttributes(AtkText*) { return nullptr; }

gunichar characterAt(AtkText* text, gint offset) {
    const std::string& value = textOf(text);
    if (offset < 0 || offset >= characterCount(text)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(value.c_str(), offset));
}

// A boundary type as a unit and the edge it is measured from; none for a type ATK does not
// have.
std::optional<std::pair<TextUnit, TextEdge>> unitOf(AtkTextBoundary boundary) {
    switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
        return {{TextUnit::character, TextEdge::start}};
    case ATK_TEXT_BOUNDARY_WORD_START:
        return {{TextUnit::word, TextEdge::start}};
    case ATK_TEXT_BOUNDARY_WORD_END:
        return {{TextUnit::word, TextEdge::end}};
    case ATK_TEXT_BOUNDARY_SENTENCE_START:
        return {{TextUnit::sentence, TextEdge::start}};
    case ATK_TEXT_BOUNDARY_SENTENCE_END:
        return {{TextUnit::sentence, TextEdge::end}};
    case ATK_TEXT_BOUNDARY_LINE_START:
        return {{TextUnit::line, TextEdge::start}};
    case ATK_TEXT_BOUNDARY_LINE_END:
        return {{TextUnit::line, TextEdge::end}};
    }
    return std::nullopt;
}

gchar* spanText(AtkText* text, TextSpan span, gint* start, gint* end) {
    if (start != nullptr) *start = span.start;
    if (end != nullptr) *end = span.end;
    return g_utf8_substring(textOf(text).c_str(), span.start, span.end);
}

// A field's lines read as a GTK text view's, a text's as a GTK label's.
LineReading readingOf(AtkText* text) {
    return dataOf(text).element.role == Role::entry ? LineReading::textView : LineReading::label;
}

// Where the lines the field or the text draws start, in characters.
LineStarts lineStartsOf(AtkText* text) {
    const Element& element = dataOf(text).element;
    LineStarts starts;
    for (const std::size_t byte : element.lineStarts) {
        starts.push_back(characterOfByte(element.text, byte));
    }
    return starts;
}

// The span of `boundary` that `find` gives at `offset`; for a boundary type ATK does not have,
// nothing, at the offset itself, as GTK's text widgets answer it.
template <typename Find>
gchar* boundarySpan(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end,
                    Find find) {
    const auto unit = unitOf(boundary);
    if (!unit) {
        if (start != nullptr) *start = offset;
        if (end != nullptr) *end = offset;
        return g_strdup("");
    }
    return spanText(
        text,
        find(textOf(text), offset, unit->first, unit->second, lineStartsOf(text), readingOf(text)),
        start, end);
}

gchar* textAtOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return boundarySpan(text, offset, boundary, start, end, spanAt);
}

gchar* textBeforeOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                        gint* end) {
    return boundarySpan(text, offset, boundary, start, end, spanBefore);
}

gchar* textAfterOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                       gint* end) {
    return boundarySpan(text, offset, boundary, start, end, spanAfter);
}

// A unit from its start to the next one's: a line as the field draws it, a paragraph up to a
// line break.
gchar* stringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                gint* end) {
    TextUnit unit = TextUnit::character;
    switch (granularity) {
    case ATK_TEXT_GRANULARITY_CHAR:
        break;
    case ATK_TEXT_GRANULARITY_WORD:
        unit = TextUnit::word;
        break;
    case ATK_TEXT_GRANULARITY_SENTENCE:
        unit = TextUnit::sentence;
        break;
    case ATK_TEXT_GRANULARITY_LINE:
        unit = TextUnit::line;
        break;
    case ATK_TEXT_GRANULARITY_PARAGRAPH:
        unit = TextUnit::paragraph;
        break;
    }
    return spanText(
        text,
        spanAt(textOf(text), offset, unit, TextEdge::start, lineStartsOf(text), readingOf(text)),
        start, end);
}

void textInit(AtkTextIface* iface) {
    iface->get_text = textRange;
    iface->get_character_count = characterCount;
    iface->get_caret_offset = caretOffset;
    iface->set_caret_offset = setCaretOffset;
    iface->get_n_selections = selectionCount;
    iface->get_selection = selectionText;
    iface->set_selection = setSelection;
    iface->add_selection = addSelection;
    iface->remove_selection = removeSelection;
    iface->get_character_extents = characterExtents;
    iface->get_range_extents = rangeExtents;
    iface->get_offset_at_point = offsetAtPoint;
    iface->get_run_attributes = runAttributes;
    iface->get_default_attributes = defaultAttributes;
    iface->get_character_at_offset = characterAt;
    iface->get_text_at_offset = textAtOffset;
    iface->get_text_before_offset = textBeforeOffset;
    iface->get_text_after_offset = textAfterOffset;
    iface->get_string_at_offset = stringAt;
}

}  // namespace

namespace {

// Each edit goes to the app as what the reader asked, made there to the text as it stands.
void setTextContents(AtkEditableText* text, const gchar* value) {
    if (AccessibleActions* actions = editing(text)) {
        actions->replaceText(dataOf(text).element.control, value != nullptr ? value : "");
    }
}

// `position` is handed back as GTK's widget hands it back (`insertionAnswer`).
void insertText(AtkEditableText* text, const gchar* inserted, gint byteLength, gint* position) {
    if (inserted == nullptr || position == nullptr) return;
    AccessibleActions* actions = editing(text);
    if (actions == nullptr) return;
    std::string piece =
        byteLength < 0 ? std::string(inserted)
                       : std::string(inserted, strnlen(inserted, static_cast<size_t>(byteLength)));
    *position = actions->insertText(dataOf(text).element.control, *position, std::move(piece));
}

void deleteText(AtkEditableText* text, gint start, gint end) {
    if (AccessibleActions* actions = editing(text)) {
        actions->deleteText(dataOf(text).element.control, start, end);
    }
}

void editableTextInit(AtkEditableTextIface* iface) {
    iface->set_text_contents = setTextContents;
    iface->insert_text = insertText;
    iface->delete_text = deleteText;
}

}  // namespace

namespace {

gint characters(const std::string& text) {
    return static_cast<gint>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

// How a field's text changed: what went and what came at one place, between the part both
// texts share at their start and the part they share at their end, in whole characters.
struct TextChange {
    gint at = 0;
    std::string removed;
    std::string inserted;
};

TextChange textChange(const std::string& before, const std::string& after) {
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    while (head > 0 && U8_IS_TRAIL(before[head])) --head;
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    while (tail > 0 && U8_IS_TRAIL(before[before.size() - tail])) {
        --tail;
    }
    return {characters(before.substr(0, head)), before.substr(head, before.size() - head - tail),
            after.substr(head, after.size() - head - tail)};
}

}  // namespace

void tellTextChange(AtkObject* object, const Element& before, const Element& after) {
    TextChange change;
    if (before.text != after.text) change = textChange(before.text, after.text);
    if (!change.removed.empty()) {
        g_signal_emit_by_name(object, "text-remove", change.at, characters(change.removed),
                              change.removed.c_str());
    }
    if (selectedSpan(before) != selectedSpan(after)) {
        g_signal_emit_by_name(object, "text-selection-changed");
    }
    if (!change.inserted.empty()) {
        g_signal_emit_by_name(object, "text-insert", change.at, characters(change.inserted),
                              change.inserted.c_str());
    }
    if (caretOf(before) != caretOf(after)) {
        g_signal_emit_by_name(object, "text-caret-moved", caretOf(after));
    }
}

}  // namespace rf::access

// --- The types ----------------------------------------------------------------------------

extern "C" {

struct RfAccessibleEntry {
    RfAccessible parent;
};
struct RfAccessibleEntryClass {
    AtkObjectClass parent;
};

// A text or a heading, whose text a reader reads by its lines, as it reads a GTK label's.
struct RfAccessibleLabel {
    RfAccessible parent;
};
struct RfAccessibleLabelClass {
    AtkObjectClass parent;
};

static void rf_accessible_entry_init(RfAccessibleEntry*) {}
static void rf_accessible_entry_class_init(RfAccessibleEntryClass*) {}
G_DEFINE_TYPE_WITH_CODE(RfAccessibleEntry, rf_accessible_entry, rf::access::buttonType(),
                        RF_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, rf::access::textInit)
                            RF_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT,
                                                   rf::access::editableTextInit))
static void rf_accessible_label_init(RfAccessibleLabel*) {}
static void rf_accessible_label_class_init(RfAccessibleLabelClass*) {}
G_DEFINE_TYPE_WITH_CODE(RfAccessibleLabel, rf_accessible_label, rf::access::baseType(),
                        RF_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, rf::access::textInit))
}

namespace rf::access {

GType entryType() { return rf_accessible_entry_get_type(); }
GType labelType() { return rf_accessible_label_get_type(); }

}  // namespace rf::access
