#include "App/Accessibility/AccessibleMirror.hpp"

#include <atk/atk.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace rf::access

extern "C" {

static void rf_accessible_init(RfAccessible* self) { self->data = new rf::access::AccessibleData; }
static void rf_accessible_class_init(RfAccessibleClass* klass);
G_DEFINE_TYPE_WITH_CODE(RfAccessible, rf_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, rf::access::componentInit))

static void rf_accessible_window_init(RfAccessibleWindow*) {}
static void rf_accessible_window_class_init(RfAccessibleWindowClass*) {}
G_DEFINE_TYPE_WITH_CODE(RfAccessibleWindow, rf_accessible_window, rf_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, rf::access::windowInit))

static void rf_accessible_button_init(RfAccessibleButton*) {}
static void rf_accessible_button_class_init(RfAccessibleButtonClass*) {}
G_DEFINE_TYPE_WITH_CODE(RfAccessibleButton, rf_accessible_button, rf_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, rf::access::actionInit))

static void rf_accessible_toggle_init(RfAccessibleToggle*) {}
static void rf_accessible_toggle_class_init(RfAccessibleToggleClass*) {}
G_DEFINE_TYPE_WITH_CODE(RfAccessibleToggle, rf_accessible_toggle, rf_accessible_button_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, rf::access::valueInit))

static void rf_accessible_entry_init(RfAccessibleEntry*) {}
static void rf_accessible_entry_class_init(RfAccessibleEntryClass*) {}
G_DEFINE_TYPE_WITH_CODE(RfAccessibleEntry, rf_accessible_entry, rf_accessible_button_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, rf::access::textInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT,
                                                  rf::access::editableTextInit))
}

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
        return {ATK_STATE_SHOWING, ATK_STATE_VISIBLE};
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

constexpr State allStates[] = {enabled,    focusable, focused, selectable, selected,
                               checkable,  checked,   showing, editable,   multiLine,
                               singleLine, modal,     active};

AtkStateSet* refStateSet(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    auto* self = reinterpret_cast<RfAccessible*>(object);
    if (self->data->actions == nullptr) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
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

void extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
             AtkCoordType coordinates) {
    const AccessibleData& data = dataOf(component);
    menus::Rect r = data.element.bounds;
    if (coordinates == ATK_XY_SCREEN && data.actions != nullptr) {
        const menus::Rect window = data.actions->windowOnScreen();
        r.x += window.x;
        r.y += window.y;
    } else if (coordinates == ATK_XY_PARENT) {
        AtkObject* parent = atk_object_get_parent(ATK_OBJECT(component));
        if (parent != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(parent, rf_accessible_get_type())) {
            r.x -= dataOf(parent).element.bounds.x;
            r.y -= dataOf(parent).element.bounds.y;
        }
    }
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
    return static_cast<gint>(g_utf8_strlen(textOf(text).c_str(), -1));
}

gchar* textRange(AtkText* text, gint start, gint end) {
    const std::string& value = textOf(text);
    const glong length = g_utf8_strlen(value.c_str(), -1);
    const glong from = std::clamp<glong>(start, 0, length);
    const glong to = end < 0 ? length : std::clamp<glong>(end, from, length);
    return g_utf8_substring(value.c_str(), from, to);
}

gint caretOffset(AtkText* text) { return characterCount(text); }

gunichar characterAt(AtkText* text, gint offset) {
    const std::string& value = textOf(text);
    if (offset < 0 || offset >= characterCount(text)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(value.c_str(), offset));
}

// A character, or else the line around the offset: the fields are short, and words and
// sentences read well enough as their line.
gchar* stringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                gint* end) {
    const std::string& value = textOf(text);
    const gint length = characterCount(text);
    offset = std::clamp(offset, 0, length);
    gint from = offset;
    gint to = std::min(offset + 1, length);
    if (granularity != ATK_TEXT_GRANULARITY_CHAR) {
        from = 0;
        to = length;
        for (gint i = 0; i < length; ++i) {
            if (characterAt(text, i) != '\n') continue;
            if (i < offset) from = i + 1;
            if (i >= offset) {
                to = i + 1;
                break;
            }
        }
    }
    if (start != nullptr) *start = from;
    if (end != nullptr) *end = to;
    return g_utf8_substring(value.c_str(), from, to);
}

void textInit(AtkTextIface* iface) {
    iface->get_text = textRange;
    iface->get_character_count = characterCount;
    iface->get_caret_offset = caretOffset;
    iface->get_character_at_offset = characterAt;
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
    return static_cast<gint>(g_utf8_strlen(text.c_str(), -1));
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

    explicit Objects(AccessibleActions& a) : actions(a) {}

    AtkObject* make(const Element& element, AtkObject* parent) {
        auto* object = ATK_OBJECT(g_object_new(typeFor(element.role), nullptr));
        AccessibleData& data = dataOf(object);
        data.actions = &actions;
        data.element = element;
        data.element.children.clear();
        atk_object_set_role(object, atkRole(element.role));
        atk_object_set_name(object, element.name.c_str());
        atk_object_set_parent(object, parent);
        if (element.has(focused)) gainedFocus = object;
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
        data.actions = nullptr;
        atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(object);
    }

    void sync(AtkObject* object, const Element& wanted) {
        AccessibleData& data = dataOf(object);
        const Element before = std::exchange(data.element, wanted);
        data.element.children.clear();
        if (before.name != wanted.name) atk_object_set_name(object, wanted.name.c_str());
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
        if (before.value != wanted.value && ATK_IS_VALUE(object)) {
            g_object_notify(G_OBJECT(object), "accessible-value");
            g_signal_emit_by_name(object, "value-changed", wanted.has(checked) ? 1.0 : 0.0,
                                  wanted.value.c_str());
        }
        if (before.text != wanted.text && ATK_IS_TEXT(object)) {
            if (!before.text.empty()) {
                g_signal_emit_by_name(object, "text-remove", 0, characters(before.text),
                                      before.text.c_str());
            }
            if (!wanted.text.empty()) {
                g_signal_emit_by_name(object, "text-insert", 0, characters(wanted.text),
                                      wanted.text.c_str());
            }
            g_signal_emit_by_name(object, "text-caret-moved", characters(wanted.text));
        }
        syncChildren(object, wanted.children);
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
            // A dialog that opens is announced as a window of its own.
            if (wanted[i].role == Role::dialog) {
                g_signal_emit_by_name(fresh, "create");
                g_signal_emit_by_name(fresh, "activate");
            }
        }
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
    application.states = enabled | showing;
    objects_->application = objects_->make(application, nullptr);
    atk_object_set_role(objects_->application, ATK_ROLE_APPLICATION);
}

AccessibleMirror::~AccessibleMirror() { objects_->retire(objects_->application); }

void AccessibleMirror::update(const Element& window) {
    Objects& o = *objects_;
    o.lostFocus.clear();
    o.gainedFocus = nullptr;
    const bool wasActive = o.window != nullptr && dataOf(o.window).element.has(active);
    o.syncChildren(o.application, {window});
    o.window = dataOf(o.application).children.front();
    for (AtkObject* object : o.lostFocus) {
        atk_object_notify_state_change(object, ATK_STATE_FOCUSED, FALSE);
    }
    if (o.gainedFocus != nullptr) {
        atk_object_notify_state_change(o.gainedFocus, ATK_STATE_FOCUSED, TRUE);
    }
    // The window's activation is what a screen reader follows between applications.
    if (wasActive != window.has(active)) {
        g_signal_emit_by_name(o.window, window.has(active) ? "activate" : "deactivate");
    }
}

_AtkObject* AccessibleMirror::application() const { return objects_->application; }

_AtkObject* AccessibleMirror::object(std::string_view key) const {
    return objects_->find(objects_->application, key);
}

}  // namespace rf::access
