#include "App/Accessibility/AccessibleObject.hpp"

#include <algorithm>

// --- GObject types ----------------------------------------------------------------------------
// One base type for every element, and subtypes for the interfaces only some elements have.

extern "C" {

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
}

namespace rf::access {
namespace {

void componentInit(AtkComponentIface* iface);
void actionInit(AtkActionIface* iface);
void valueInit(AtkValueIface* iface);
void windowInit(AtkWindowIface*) {}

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
}

namespace rf::access {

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

GType baseType() { return rf_accessible_get_type(); }
GType buttonType() { return rf_accessible_button_get_type(); }
GType toggleType() { return rf_accessible_toggle_get_type(); }
GType windowType() { return rf_accessible_window_get_type(); }

}  // namespace rf::access

namespace rf::access {

bool isElementObject(gpointer object) {
    return object != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(object, rf_accessible_get_type());
}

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

}  // namespace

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

namespace {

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

}  // namespace

// --- AtkComponent -----------------------------------------------------------------------------

menus::Rect inCoordinates(gpointer object, menus::Rect r, AtkCoordType coordinates) {
    const AccessibleData& data = dataOf(object);
    if (coordinates == ATK_XY_SCREEN && data.actions != nullptr) {
        const menus::Rect window = data.actions->windowOnScreen();
        r.x += window.x;
        r.y += window.y;
    } else if (coordinates == ATK_XY_PARENT) {
        AtkObject* parent = atk_object_get_parent(ATK_OBJECT(object));
        if (isElementObject(parent)) {
            r.x -= dataOf(parent).element.bounds.x;
            r.y -= dataOf(parent).element.bounds.y;
        }
    }
    return r;
}

namespace {

void extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
             AtkCoordType coordinates) {
    const menus::Rect r = inCoordinates(component, dataOf(component).element.bounds, coordinates);
    auto whole = [](float v) { return static_cast<gint>(v + (v < 0 ? -0.5f : 0.5f)); };
    if (x != nullptr) *x = whole(r.x);
    if (y != nullptr) *y = whole(r.y);
    if (width != nullptr) *width = whole(r.width);
    if (height != nullptr) *height = whole(r.height);
}

// A control takes the focus as a GTK widget that can have it: asked, it answers yes, and the
// focus goes there when the control takes input now (not a disabled one); anything else answers
// no.
gboolean grabFocus(AtkComponent* component) {
    const AccessibleData& data = dataOf(component);
    if (data.actions == nullptr || data.element.control.empty() || !data.element.has(focusable)) {
        return FALSE;
    }
    if (data.element.has(enabled)) {
        // The main thread may tell the object what changed before this returns.
        const std::string control = data.element.control;
        data.actions->focus(control);
    }
    return TRUE;
}

void componentInit(AtkComponentIface* iface) {
    iface->get_extents = extents;
    iface->grab_focus = grabFocus;
}

// --- AtkAction --------------------------------------------------------------------------------

gboolean doAction(AtkAction* action, gint index) {
    AccessibleData& data = dataOf(action);
    if (index != 0 || data.actions == nullptr || !data.element.has(enabled)) return FALSE;
    return data.actions->click(data.element.control) ? TRUE : FALSE;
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

}  // namespace

// --- Mapping ----------------------------------------------------------------------------------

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
