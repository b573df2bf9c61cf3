#include "App/Accessibility/AccessibleMirror.hpp"

#include <atk/atk.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "App/Accessibility/TextBoundaries.hpp"

namespace rf::access {
struct AccessibleData;
}

// --- GObject types ----------------------------------------------------------------------------
// One base type for every element, and subtypes for the interfaces only some elements have:
// a screen reader offers text, a value or an action wherever the object's type has them.

extern "C" {

struct RfAccessible {
    AtkObject parent;
    rf::access::AccessibleData* data;
};
struct RfAccessibleClass {
    AtkObjectClass parent;
};

struct RfAccessibleWindow {
    RfAccessible parent;
};
struct RfAccessibleWindowClass {
    RfAccessibleClass parent;
};

struct RfAccessibleButton {
    RfAccessible parent;
};
struct RfAccessibleButtonClass {
    RfAccessibleClass parent;
};

struct RfAccessibleToggle {
    RfAccessibleButton parent;
};
struct RfAccessibleToggleClass {
    RfAccessibleButtonClass parent;
};

struct RfAccessibleEntry {
    RfAccessibleButton parent;
};
struct RfAccessibleEntryClass {
    RfAccessibleButtonClass parent;
};
}

namespace rf::access {

struct AccessibleData {
    Element element;  // without its children
    AccessibleActions* actions = nullptr;
    std::vector<AtkObject*> children;  // owned references
};

namespace {

AccessibleData& dataOf(gpointer object) { return *reinterpret_cast<RfAccessible*>(object)->data; }

void componentInit(AtkComponentIface* iface);
void actionInit(AtkActionIface* iface);
void valueInit(AtkValueIface* iface);
void textInit(AtkTextIface* iface);
void editableTextInit(AtkEditableTextIface* iface);
void windowInit(AtkWindowIface*) {}

GTypeModule* interfaceModule();

}  // namespace
}  // namespace rf::access

extern "C" {

// The type module that adds our types' interfaces (see `interfaceModule`): loaded once and for
// good, it has nothing to load or unload.
struct RfInterfaceModule {
    GTypeModule parent;
};
struct RfInterfaceModuleClass {
    GTypeModuleClass parent;
};
static void rf_interface_module_init(RfInterfaceModule*) {}
static gboolean rf_interface_module_load(GTypeModule*) { return TRUE; }
static void rf_interface_module_unload(GTypeModule*) {}
static void rf_interface_module_class_init(RfInterfaceModuleClass* klass) {
    G_TYPE_MODULE_CLASS(klass)->load = rf_interface_module_load;
    G_TYPE_MODULE_CLASS(klass)->unload = rf_interface_module_unload;
}
G_DEFINE_TYPE(RfInterfaceModule, rf_interface_module, G_TYPE_TYPE_MODULE)

// G_IMPLEMENT_INTERFACE, the interface added through the interface module.
#define RF_IMPLEMENT_INTERFACE(TYPE_IFACE, iface_init)            \
    {                                                             \
        GTypeModule* type_module = rf::access::interfaceModule(); \
        G_IMPLEMENT_INTERFACE_DYNAMIC(TYPE_IFACE, iface_init)     \
    }

static void rf_accessible_init(RfAccessible* self) { self->data = new rf::access::AccessibleData; }
static void rf_accessible_class_init(RfAccessibleClass* klass);
G_DEFINE_TYPE_WITH_CODE(RfAccessible, rf_accessible, ATK_TYPE_OBJECT,
                        RF_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, rf::access::componentInit))

static void rf_accessible_window_init(RfAccessibleWindow*) {}
static void rf_accessible_window_class_init(RfAccessibleWindowClass*) {}
G_DEFINE_TYPE_WITH_CODE(RfAccessibleWindow, rf_accessible_window, rf_accessible_get_type(),
                        RF_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, rf::access::windowInit))

static void rf_accessible_button_init(RfAccessibleButton*) {}
static void rf_accessible_button_class_init(RfAccessibleButtonClass*) {}
G_DEFINE_TYPE_WITH_CODE(RfAccessibleButton, rf_accessible_button, rf_accessible_get_type(),
                        RF_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, rf::access::actionInit))

static void rf_accessible_toggle_init(RfAccessibleToggle*) {}
static void rf_accessible_toggle_class_init(RfAccessibleToggleClass*) {}
G_DEFINE_TYPE_WITH_CODE(RfAccessibleToggle, rf_accessible_toggle, rf_accessible_button_get_type(),
                        RF_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, rf::access::valueInit))

static void rf_accessible_entry_init(RfAccessibleEntry*) {}
static void rf_accessible_entry_class_init(RfAccessibleEntryClass*) {}
G_DEFINE_TYPE_WITH_CODE(RfAccessibleEntry, rf_accessible_entry, rf_accessible_button_get_type(),
                        RF_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, rf::access::textInit)
                            RF_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT,
                                                   rf::access::editableTextInit))
#undef RF_IMPLEMENT_INTERFACE
}

namespace rf::access {
namespace {

// Our types are static, their interfaces added through a type module of ours, never with
// g_type_add_interface_static from our own code. That function ends by unlocking GObject's
// class-init mutex in a tail call, so the unlock returns straight into its caller: to
// ThreadSanitizer, which skips GLib's own calls into libc (cmake/tsan.supp) and so never sees
// the lock, an unlock of an unlocked mutex in our code. Through the module, GObject's own code
// adds each interface, and the unlock is GLib's as the lock is. The module stays in use for
// the whole run: the interfaces are never unloaded.
GTypeModule* interfaceModule() {
    static GTypeModule* const module = [] {
        auto* made = G_TYPE_MODULE(g_object_new(rf_interface_module_get_type(), nullptr));
        g_type_module_set_name(made, "RfAccessibleInterfaces");
        g_type_module_use(made);
        return made;
    }();
    return module;
}

}  // namespace
}  // namespace rf::access

namespace rf::access {

namespace {

// --- AtkObject --------------------------------------------------------------------------------

void finalizeAccessible(GObject* object) {
    auto* self = reinterpret_cast<RfAccessible*>(object);
    for (AtkObject* child : self->data->children) g_object_unref(child);
    delete self->data;
    self->data = nullptr;
    G_OBJECT_CLASS(rf_accessible_parent_class)->finalize(object);
}

gint childCount(AtkObject* object) { return static_cast<gint>(dataOf(object).children.size()); }

AtkObject* refChild(AtkObject* object, gint index) {
    const auto& children = dataOf(object).children;
    if (index < 0 || static_cast<std::size_t>(index) >= children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(children[static_cast<std::size_t>(index)]));
}

gint indexInParent(AtkObject* object) {
    AtkObject* parent = atk_object_get_parent(object);
    if (parent == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(parent, rf_accessible_get_type())) {
        return parent == nullptr ? -1 : 0;
    }
    const auto& siblings = dataOf(parent).children;
    const auto found = std::find(siblings.begin(), siblings.end(), object);
    return found == siblings.end() ? -1 : static_cast<gint>(found - siblings.begin());
}

// The ATK states standing for one of ours.
std::vector<AtkStateType> atkStates(State state) {
    switch (state) {
    case enabled:
        return {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE};
    case focusable:
        return {ATK_STATE_FOCUSABLE};
    case focused:
        return {ATK_STATE_FOCUSED};
    case selectable:
        return {ATK_STATE_SELECTABLE};
    case selected:
        return {ATK_STATE_SELECTED};
    case checkable:
        return {ATK_STATE_CHECKABLE};
    case checked:
        return {ATK_STATE_CHECKED};
    case showing:
        return {ATK_STATE_SHOWING};
    case visible:
        return {ATK_STATE_VISIBLE};
    case editable:
        return {ATK_STATE_EDITABLE};
    case multiLine:
        return {ATK_STATE_MULTI_LINE};
    case singleLine:
        return {ATK_STATE_SINGLE_LINE};
    case modal:
        return {ATK_STATE_MODAL};
    case active:
        return {ATK_STATE_ACTIVE};
    }
    return {};
}

constexpr State allStates[] = {enabled,   focusable,  focused, selectable, selected,
                               checkable, checked,    showing, visible,    editable,
                               multiLine, singleLine, modal,   active};

AtkStateSet* refStateSet(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    auto* self = reinterpret_cast<RfAccessible*>(object);
    if (self->data->actions == nullptr) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    self->data->actions->readerLooked();
    for (const State state : allStates) {
        if (!self->data->element.has(state)) continue;
        for (const AtkStateType type : atkStates(state)) atk_state_set_add_state(set, type);
    }
    return set;
}

AtkAttributeSet* attributes(AtkObject* object) {
    const std::string& control = dataOf(object).element.control;
    if (control.empty()) return nullptr;
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup("id");
    attribute->value = g_strdup(control.c_str());
    return g_slist_prepend(nullptr, attribute);
}

// --- AtkComponent -----------------------------------------------------------------------------

// A box in window points as the object's coordinates of this type have it.
menus::Rect inCoordinates(gpointer object, menus::Rect r, AtkCoordType coordinates) {
    const AccessibleData& data = dataOf(object);
    if (coordinates == ATK_XY_SCREEN && data.actions != nullptr) {
        const menus::Rect window = data.actions->windowOnScreen();
        r.x += window.x;
        r.y += window.y;
    } else if (coordinates == ATK_XY_PARENT) {
        AtkObject* parent = atk_object_get_parent(ATK_OBJECT(object));
        if (parent != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(parent, rf_accessible_get_type())) {
            r.x -= dataOf(parent).element.bounds.x;
            r.y -= dataOf(parent).element.bounds.y;
        }
    }
    return r;
}

void extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
             AtkCoordType coordinates) {
    const menus::Rect r = inCoordinates(component, dataOf(component).element.bounds, coordinates);
    auto whole = [](float v) { return static_cast<gint>(v + (v < 0 ? -0.5f : 0.5f)); };
    if (x != nullptr) *x = whole(r.x);
    if (y != nullptr) *y = whole(r.y);
    if (width != nullptr) *width = whole(r.width);
    if (height != nullptr) *height = whole(r.height);
}

void componentInit(AtkComponentIface* iface) { iface->get_extents = extents; }

// --- AtkAction --------------------------------------------------------------------------------

gboolean doAction(AtkAction* action, gint index) {
    AccessibleData& data = dataOf(action);
    if (index != 0 || data.actions == nullptr || !data.element.has(enabled)) return FALSE;
    data.actions->click(data.element.control);
    return TRUE;
}

gint actionCount(AtkAction*) { return 1; }

const gchar* actionName(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }

void actionInit(AtkActionIface* iface) {
    iface->do_action = doAction;
    iface->get_n_actions = actionCount;
    iface->get_name = actionName;
    iface->get_localized_name = actionName;
}

// --- AtkValue: a switch is 1 when on, 0 when off, and reads as its "On" or "Off" ----------

void valueAndText(AtkValue* value, gdouble* current, gchar** text) {
    const Element& element = dataOf(value).element;
    if (current != nullptr) *current = element.has(checked) ? 1.0 : 0.0;
    if (text != nullptr) *text = g_strdup(element.value.c_str());
}

AtkRange* valueRange(AtkValue*) { return atk_range_new(0.0, 1.0, nullptr); }

void valueInit(AtkValueIface* iface) {
    iface->get_value_and_text = valueAndText;
    iface->get_range = valueRange;
}

// --- AtkText and AtkEditableText: offsets count characters ------------------------------

const std::string& textOf(gpointer text) { return dataOf(text).element.text; }

gint characterCount(AtkText* text) {
    const std::string& value = textOf(text);
    return static_cast<gint>(g_utf8_strlen(value.data(), static_cast<gssize>(value.size())));
}

gchar* textRange(AtkText* text, gint start, gint end) {
    const std::string& value = textOf(text);
    const glong length = characterCount(text);
    const glong from = std::clamp<glong>(start, 0, length);
    const glong to = end < 0 ? length : std::clamp<glong>(end, from, length);
    return g_utf8_substring(value.c_str(), from, to);
}

// The character offset of a byte offset into the text; a byte inside a character counts as
// that character's start.
gint offsetOfByte(const std::string& value, std::size_t byte) {
    const auto bytes = static_cast<gssize>(std::min(byte, value.size()));
    return static_cast<gint>(g_utf8_strlen(value.data(), bytes));
}

std::size_t byteOfOffset(const std::string& value, gint offset) {
    const glong length = g_utf8_strlen(value.data(), static_cast<gssize>(value.size()));
    const char* at = g_utf8_offset_to_pointer(value.c_str(), std::clamp<glong>(offset, 0, length));
    return static_cast<std::size_t>(at - value.c_str());
}

gint caretOf(const Element& element) { return offsetOfByte(element.text, element.selection.caret); }

// The selected characters, first to last; none when the selection is empty.
std::optional<std::pair<gint, gint>> selectedSpan(const Element& element) {
    const gint anchor = offsetOfByte(element.text, element.selection.anchor);
    const gint caret = caretOf(element);
    if (anchor == caret) return std::nullopt;
    return std::pair{std::min(anchor, caret), std::max(anchor, caret)};
}

gint caretOffset(AtkText* text) { return caretOf(dataOf(text).element); }

// A reader puts the caret, with the selection from `anchor` to it, as the keyboard would.
gboolean placeSelection(AtkText* text, gint anchor, gint caret) {
    const AccessibleData& data = dataOf(text);
    if (data.actions == nullptr || !data.element.has(enabled)) return FALSE;
    const std::string& value = data.element.text;
    return data.actions->select(data.element.control,
                                {byteOfOffset(value, anchor), byteOfOffset(value, caret)});
}

gboolean setCaretOffset(AtkText* text, gint offset) { return placeSelection(text, offset, offset); }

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
// caret at its start.
gboolean setSelection(AtkText* text, gint index, gint start, gint end) {
    return index == 0 ? placeSelection(text, start, end) : FALSE;
}

gboolean addSelection(AtkText* text, gint start, gint end) {
    return selectionCount(text) == 0 ? placeSelection(text, start, end) : FALSE;
}

// The selection goes; the caret stays where it is.
gboolean removeSelection(AtkText* text, gint index) {
    if (index != 0 || selectionCount(text) == 0) return FALSE;
    const gint caret = caretOffset(text);
    return placeSelection(text, caret, caret);
}

// --- Where the characters are --------------------------------------------------------------

// The box of the character at `offset`, in window points. At the end of the text, an empty box
// after the last character, where the caret stands.
std::optional<menus::Rect> characterBox(const Element& element, gint offset) {
    const std::vector<menus::Rect>& boxes = element.characterBounds;
    if (offset < 0 || static_cast<std::size_t>(offset) > boxes.size()) return std::nullopt;
    if (static_cast<std::size_t>(offset) < boxes.size()) {
        return boxes[static_cast<std::size_t>(offset)];
    }
    if (boxes.empty()) return std::nullopt;
    const menus::Rect& last = boxes.back();
    return menus::Rect{last.maxX(), last.y, 0, last.height};
}

// A box in whole points: its edges rounded, so that neighbouring characters meet.
AtkTextRectangle wholeBox(const menus::Rect& r) {
    const auto left = static_cast<gint>(std::lround(r.x));
    const auto top = static_cast<gint>(std::lround(r.y));
    return {left, top, static_cast<gint>(std::lround(r.maxX())) - left,
            static_cast<gint>(std::lround(r.maxY())) - top};
}

// No character, no box: an empty one at 0 (ATK turns a negative width into a box of its own).
void characterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coordinates) {
    AtkTextRectangle box{0, 0, 0, 0};
    if (const auto found = characterBox(dataOf(text).element, offset)) {
        box = wholeBox(inCoordinates(text, *found, coordinates));
    }
    if (x != nullptr) *x = box.x;
    if (y != nullptr) *y = box.y;
    if (width != nullptr) *width = box.width;
    if (height != nullptr) *height = box.height;
}

void rangeExtents(AtkText* text, gint start, gint end, AtkCoordType coordinates,
                  AtkTextRectangle* rect) {
    if (rect == nullptr) return;
    *rect = {0, 0, 0, 0};
    const std::vector<menus::Rect>& boxes = dataOf(text).element.characterBounds;
    const auto count = static_cast<gint>(boxes.size());
    const gint from = std::clamp(start, 0, count);
    const gint to = end < 0 ? count : std::clamp(end, from, count);
    if (from >= to) return;
    menus::Rect all = boxes[static_cast<std::size_t>(from)];
    for (gint i = from + 1; i < to; ++i) {
        const menus::Rect& box = boxes[static_cast<std::size_t>(i)];
        const float right = std::max(all.maxX(), box.maxX());
        const float bottom = std::max(all.maxY(), box.maxY());
        all.x = std::min(all.x, box.x);
        all.y = std::min(all.y, box.y);
        all.width = right - all.x;
        all.height = bottom - all.y;
    }
    *rect = wholeBox(inCoordinates(text, all, coordinates));
}

// The character whose box, as a reader is told it, holds the point; -1 for none.
gint offsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coordinates) {
    const std::vector<menus::Rect>& boxes = dataOf(text).element.characterBounds;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const AtkTextRectangle box = wholeBox(inCoordinates(text, boxes[i], coordinates));
        if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) {
            return static_cast<gint>(i);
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

// A boundary type as a unit and the edge it is measured from.
std::pair<TextUnit, TextEdge> unitOf(AtkTextBoundary boundary) {
    switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
        return {TextUnit::character, TextEdge::start};
    case ATK_TEXT_BOUNDARY_WORD_START:
        return {TextUnit::word, TextEdge::start};
    case ATK_TEXT_BOUNDARY_WORD_END:
        return {TextUnit::word, TextEdge::end};
    case ATK_TEXT_BOUNDARY_SENTENCE_START:
        return {TextUnit::sentence, TextEdge::start};
    case ATK_TEXT_BOUNDARY_SENTENCE_END:
        return {TextUnit::sentence, TextEdge::end};
    case ATK_TEXT_BOUNDARY_LINE_START:
        return {TextUnit::line, TextEdge::start};
    case ATK_TEXT_BOUNDARY_LINE_END:
        return {TextUnit::line, TextEdge::end};
    }
    return {TextUnit::character, TextEdge::start};
}

gchar* spanText(AtkText* text, TextSpan span, gint* start, gint* end) {
    if (start != nullptr) *start = span.start;
    if (end != nullptr) *end = span.end;
    return g_utf8_substring(textOf(text).c_str(), span.start, span.end);
}

// Where the lines the field draws start, in characters.
LineStarts lineStartsOf(AtkText* text) {
    const Element& element = dataOf(text).element;
    LineStarts starts;
    for (const std::size_t byte : element.lineStarts) {
        starts.push_back(offsetOfByte(element.text, byte));
    }
    return starts;
}

gchar* textAtOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const auto [unit, edge] = unitOf(boundary);
    return spanText(text, spanAt(textOf(text), offset, unit, edge, lineStartsOf(text)), start, end);
}

gchar* textBeforeOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                        gint* end) {
    const auto [unit, edge] = unitOf(boundary);
    return spanText(text, spanBefore(textOf(text), offset, unit, edge, lineStartsOf(text)), start,
                    end);
}

gchar* textAfterOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                       gint* end) {
    const auto [unit, edge] = unitOf(boundary);
    return spanText(text, spanAfter(textOf(text), offset, unit, edge, lineStartsOf(text)), start,
                    end);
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
    return spanText(text, spanAt(textOf(text), offset, unit, TextEdge::start, lineStartsOf(text)),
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

void replaceText(gpointer text, std::string value) {
    AccessibleData& data = dataOf(text);
    if (data.actions == nullptr || !data.element.has(enabled)) return;
    data.actions->replaceText(data.element.control, std::move(value));
}

void setTextContents(AtkEditableText* text, const gchar* value) {
    replaceText(text, value != nullptr ? value : "");
}

void insertText(AtkEditableText* text, const gchar* inserted, gint byteLength, gint* position) {
    if (inserted == nullptr || position == nullptr) return;
    const std::string& value = textOf(text);
    const glong at = std::clamp<glong>(*position, 0, g_utf8_strlen(value.c_str(), -1));
    const auto split =
        static_cast<std::size_t>(g_utf8_offset_to_pointer(value.c_str(), at) - value.c_str());
    const std::string piece =
        byteLength < 0 ? std::string(inserted)
                       : std::string(inserted, strnlen(inserted, static_cast<size_t>(byteLength)));
    *position = static_cast<gint>(at + g_utf8_strlen(piece.c_str(), -1));
    replaceText(text, value.substr(0, split) + piece + value.substr(split));
}

void deleteText(AtkEditableText* text, gint start, gint end) {
    const std::string& value = textOf(text);
    const glong length = g_utf8_strlen(value.c_str(), -1);
    const glong from = std::clamp<glong>(start, 0, length);
    const glong to = end < 0 ? length : std::clamp<glong>(end, from, length);
    const char* base = value.c_str();
    const auto a = static_cast<std::size_t>(g_utf8_offset_to_pointer(base, from) - base);
    const auto b = static_cast<std::size_t>(g_utf8_offset_to_pointer(base, to) - base);
    replaceText(text, value.substr(0, a) + value.substr(b));
}

void editableTextInit(AtkEditableTextIface* iface) {
    iface->set_text_contents = setTextContents;
    iface->insert_text = insertText;
    iface->delete_text = deleteText;
}

// --- Mapping ----------------------------------------------------------------------------------

GType typeFor(Role role) {
    switch (role) {
    case Role::frame:
    case Role::dialog:
        return rf_accessible_window_get_type();
    case Role::canvas:
    case Role::notification:
        break;
    case Role::pushButton:
    case Role::radioButton:
        return rf_accessible_button_get_type();
    case Role::toggleButton:
        return rf_accessible_toggle_get_type();
    case Role::entry:
        return rf_accessible_entry_get_type();
    case Role::panel:
    case Role::heading:
    case Role::label:
        break;
    }
    return rf_accessible_get_type();
}

AtkRole atkRole(Role role) {
    switch (role) {
    case Role::frame:
        return ATK_ROLE_FRAME;
    case Role::panel:
        return ATK_ROLE_PANEL;
    case Role::dialog:
        return ATK_ROLE_DIALOG;
    case Role::canvas:
        return ATK_ROLE_CANVAS;
    case Role::notification:
        return ATK_ROLE_NOTIFICATION;
    case Role::heading:
        return ATK_ROLE_HEADING;
    case Role::label:
        return ATK_ROLE_LABEL;
    case Role::pushButton:
        return ATK_ROLE_PUSH_BUTTON;
    case Role::toggleButton:
        return ATK_ROLE_TOGGLE_BUTTON;
    case Role::radioButton:
        return ATK_ROLE_RADIO_BUTTON;
    case Role::entry:
        return ATK_ROLE_ENTRY;
    }
    return ATK_ROLE_UNKNOWN;
}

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
}  // namespace rf::access

extern "C" {
static void rf_accessible_class_init(RfAccessibleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = rf::access::finalizeAccessible;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = rf::access::childCount;
    atk->ref_child = rf::access::refChild;
    atk->get_index_in_parent = rf::access::indexInParent;
    atk->ref_state_set = rf::access::refStateSet;
    atk->get_attributes = rf::access::attributes;
}
}

namespace rf::access {

struct AccessibleMirror::Objects {
    AccessibleActions& actions;
    AtkObject* application = nullptr;
    AtkObject* window = nullptr;
    // Focus changes are told after the whole tree is in step: the old focus first.
    std::vector<AtkObject*> lostFocus;
    AtkObject* gainedFocus = nullptr;
    // The field that gained the focus, with what it showed before: its changes are told after
    // the focus.
    std::vector<std::pair<AtkObject*, Element>> focusedText;
    // Messages that appeared or changed, read out last.
    std::vector<AtkObject*> shown;
    // The innermost active window: the topmost dialog, else the frame; null while the
    // game's window does not have the keyboard.
    AtkObject* activeWindow = nullptr;

    explicit Objects(AccessibleActions& a) : actions(a) {}

    AtkObject* make(const Element& element, AtkObject* parent) {
        auto* object = ATK_OBJECT(g_object_new(typeFor(element.role), nullptr));
        AccessibleData& data = dataOf(object);
        data.actions = &actions;
        data.element = element;
        data.element.children.clear();
        atk_object_set_role(object, atkRole(element.role));
        atk_object_set_name(object, element.name.c_str());
        if (!element.description.empty()) {
            atk_object_set_description(object, element.description.c_str());
        }
        atk_object_set_parent(object, parent);
        if (element.has(focused)) gainedFocus = object;
        if (element.role == Role::notification) shown.push_back(object);
        for (const Element& child : element.children) data.children.push_back(make(child, object));
        return object;
    }

    // Tells that the object and everything in it are gone, and lets go of it.
    void retire(AtkObject* object) {
        AccessibleData& data = dataOf(object);
        for (AtkObject* child : data.children) retire(child);
        data.children.clear();
        if (data.element.has(focused)) {
            lostFocus.erase(std::remove(lostFocus.begin(), lostFocus.end(), object),
                            lostFocus.end());
        }
        if (gainedFocus == object) gainedFocus = nullptr;
        std::erase_if(focusedText, [object](const auto& told) { return told.first == object; });
        shown.erase(std::remove(shown.begin(), shown.end(), object), shown.end());
        if (activeWindow == object) activeWindow = nullptr;
        data.actions = nullptr;
        atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(object);
    }

    void sync(AtkObject* object, const Element& wanted) {
        AccessibleData& data = dataOf(object);
        const Element before = std::exchange(data.element, wanted);
        data.element.children.clear();
        if (before.name != wanted.name) atk_object_set_name(object, wanted.name.c_str());
        if (before.description != wanted.description) {
            atk_object_set_description(object, wanted.description.c_str());
        }
        if (before.role != wanted.role) atk_object_set_role(object, atkRole(wanted.role));
        for (const State state : allStates) {
            if (before.has(state) == wanted.has(state)) continue;
            if (state == focused) {
                if (wanted.has(focused)) {
                    gainedFocus = object;
                } else {
                    lostFocus.push_back(object);
                }
                continue;
            }
            for (const AtkStateType type : atkStates(state)) {
                atk_object_notify_state_change(object, type, wanted.has(state));
            }
        }
        // A switch's value follows its checked state, which is told above: telling the value
        // as well would have it read out twice.
        if (before.name != wanted.name && wanted.role == Role::notification) {
            shown.push_back(object);
        }
        if (ATK_IS_TEXT(object)) {
            // A field the keyboard came to is told focused first, then what changed in it (its
            // text selected whole), as a GTK entry tells it.
            if (gainedFocus == object) {
                focusedText.emplace_back(object, before);
            } else {
                tellText(object, before, data.element);
            }
        }
        syncChildren(object, wanted.children);
    }

    // A field's change, told as a GTK entry tells it: what went, whether the selection changed,
    // what came (only what changed, where it changed: a reader echoes the character typed),
    // and where the caret went, only when it moved.
    static void tellText(AtkObject* object, const Element& before, const Element& after) {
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

    void syncChildren(AtkObject* object, const std::vector<Element>& wanted) {
        AccessibleData& data = dataOf(object);
        std::vector<AtkObject*> old = std::move(data.children);
        data.children.clear();
        for (const Element& element : wanted) {
            const auto found = std::find_if(old.begin(), old.end(), [&](AtkObject* o) {
                return o != nullptr && dataOf(o).element.key == element.key &&
                       G_OBJECT_TYPE(o) == typeFor(element.role);
            });
            if (found != old.end()) {
                data.children.push_back(*found);
                *found = nullptr;
            } else {
                data.children.push_back(nullptr);
            }
        }
        // What went is told at its old place, before the new children come.
        for (std::size_t i = old.size(); i-- > 0;) {
            if (old[i] == nullptr) continue;
            AtkObject* gone = old[i];
            if (G_TYPE_CHECK_INSTANCE_TYPE(gone, ATK_TYPE_WINDOW)) {
                g_signal_emit_by_name(gone, "deactivate");
                g_signal_emit_by_name(gone, "destroy");
            }
            g_signal_emit_by_name(object, "children-changed::remove", static_cast<guint>(i), gone);
            retire(gone);
        }
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (data.children[i] != nullptr) {
                sync(data.children[i], wanted[i]);
                continue;
            }
            AtkObject* fresh = make(wanted[i], object);
            data.children[i] = fresh;
            g_signal_emit_by_name(object, "children-changed::add", static_cast<guint>(i), fresh);
            // A dialog that opens is a window of its own; its activation is told once the
            // whole tree is in step.
            if (wanted[i].role == Role::dialog) g_signal_emit_by_name(fresh, "create");
        }
    }

    // The innermost active window under `object`, or null.
    AtkObject* innermostActive(AtkObject* object) const {
        AtkObject* found = nullptr;
        for (AtkObject* child : dataOf(object).children) {
            if (AtkObject* inner = innermostActive(child)) found = inner;
        }
        if (found != nullptr) return found;
        const Element& element = dataOf(object).element;
        const bool window = element.role == Role::frame || element.role == Role::dialog;
        return window && element.has(active) ? object : nullptr;
    }

    // Tells what changed of the window the player is in, then the focus, then the messages.
    void announce() {
        AtkObject* nowActive = innermostActive(application);
        if (nowActive != activeWindow) {
            // A frame under a dialog stays active; a window that lost the keyboard is not.
            if (activeWindow != nullptr && !dataOf(activeWindow).element.has(active)) {
                g_signal_emit_by_name(activeWindow, "deactivate");
            }
            // A frame under a dialog that closed is active again: told as GTK tells it, and
            // followed by the focus in the window, which a reader then reads.
            if (nowActive != nullptr) {
                g_signal_emit_by_name(nowActive, "activate");
                if (gainedFocus == nullptr) gainedFocus = focusedObject(nowActive);
            }
            activeWindow = nowActive;
        }
        for (AtkObject* object : lostFocus) {
            atk_object_notify_state_change(object, ATK_STATE_FOCUSED, FALSE);
        }
        if (gainedFocus != nullptr) {
            atk_object_notify_state_change(gainedFocus, ATK_STATE_FOCUSED, TRUE);
        }
        for (const auto& [object, before] : focusedText) {
            tellText(object, before, dataOf(object).element);
        }
        focusedText.clear();
        for (AtkObject* object : shown) {
            atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
        }
        lostFocus.clear();
        gainedFocus = nullptr;
        shown.clear();
    }

    // A label and the control it names point at each other, as GTK relates a label and its
    // mnemonic widget; a relation goes when its element no longer has it or its other end
    // went.
    void relate(AtkObject* object) const {
        const Element& element = dataOf(object).element;
        relate(object, ATK_RELATION_LABEL_FOR, element.labelFor);
        relate(object, ATK_RELATION_LABELLED_BY, element.labelledBy);
        for (AtkObject* child : dataOf(object).children) relate(child);
    }

    void relate(AtkObject* object, AtkRelationType type, const std::string& key) const {
        AtkObject* target = key.empty() ? nullptr : find(application, key);
        AtkRelationSet* set = atk_object_ref_relation_set(object);
        AtkRelation* relation = atk_relation_set_get_relation_by_type(set, type);
        const GPtrArray* targets =
            relation != nullptr ? atk_relation_get_target(relation) : nullptr;
        const guint count = targets != nullptr ? targets->len : 0;
        const bool kept =
            target == nullptr ? count == 0 : count == 1 && g_ptr_array_index(targets, 0) == target;
        if (!kept && relation != nullptr) atk_relation_set_remove(set, relation);
        if (!kept && target != nullptr) atk_object_add_relationship(object, type, target);
        g_object_unref(set);
    }

    AtkObject* focusedObject(AtkObject* object) const {
        if (dataOf(object).element.has(focused)) return object;
        for (AtkObject* child : dataOf(object).children) {
            if (AtkObject* found = focusedObject(child)) return found;
        }
        return nullptr;
    }

    AtkObject* find(AtkObject* object, std::string_view key) const {
        if (dataOf(object).element.key == key) return object;
        for (AtkObject* child : dataOf(object).children) {
            if (AtkObject* found = find(child, key)) return found;
        }
        return nullptr;
    }
};

AccessibleMirror::AccessibleMirror(std::string applicationName, AccessibleActions& actions)
    : objects_(std::make_unique<Objects>(actions)) {
    Element application;
    application.key = "application";
    application.name = std::move(applicationName);
    application.states = enabled | showing | visible;
    objects_->application = objects_->make(application, nullptr);
    atk_object_set_role(objects_->application, ATK_ROLE_APPLICATION);
}

AccessibleMirror::~AccessibleMirror() { objects_->retire(objects_->application); }

void AccessibleMirror::update(const Element& window) {
    Objects& o = *objects_;
    o.syncChildren(o.application, {window});
    o.window = dataOf(o.application).children.front();
    o.relate(o.application);
    o.announce();
}

void AccessibleMirror::announceAgain() {
    Objects& o = *objects_;
    if (o.window == nullptr) return;
    o.activeWindow = nullptr;
    o.gainedFocus = o.focusedObject(o.window);
    o.announce();
}

_AtkObject* AccessibleMirror::application() const { return objects_->application; }

_AtkObject* AccessibleMirror::object(std::string_view key) const {
    return objects_->find(objects_->application, key);
}

}  // namespace rf::access
