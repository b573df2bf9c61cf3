#include "App/Accessibility/AccessibleMirror.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "App/Accessibility/AccessibleObject.hpp"
#include "App/Accessibility/AccessibleText.hpp"

namespace rf::access {
namespace {

// The object type that has the role's interfaces; an element keeps its object while its key
// and this type stay.
GType typeFor(Role role) {
    switch (role) {
    case Role::frame:
    case Role::dialog:
        return windowType();
    case Role::canvas:
    case Role::notification:
        break;
    case Role::pushButton:
    case Role::radioButton:
        return buttonType();
    case Role::toggleButton:
        return toggleType();
    case Role::entry:
        return entryType();
    case Role::heading:
    case Role::label:
        return labelType();
    case Role::panel:
        break;
    }
    return baseType();
}

}  // namespace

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

    // Each object keeps its element without its children, which are its child objects': an
    // element is taken apart as it is kept, never copied whole.
    AtkObject* make(Element&& element, AtkObject* parent) {
        auto* object = ATK_OBJECT(g_object_new(typeFor(element.role), nullptr));
        AccessibleData& data = dataOf(object);
        data.actions = &actions;
        std::vector<Element> children = std::move(element.children);
        data.element = std::move(element);
        data.element.children.clear();
        const Element& made = data.element;
        atk_object_set_role(object, atkRole(made.role));
        atk_object_set_name(object, made.name.c_str());
        if (!made.description.empty()) {
            atk_object_set_description(object, made.description.c_str());
        }
        atk_object_set_parent(object, parent);
        if (made.has(focused)) gainedFocus = object;
        if (made.role == Role::notification) shown.push_back(object);
        for (Element& child : children) data.children.push_back(make(std::move(child), object));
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

    void sync(AtkObject* object, Element&& element) {
        AccessibleData& data = dataOf(object);
        std::vector<Element> children = std::move(element.children);
        element.children.clear();
        // Most elements stay as they were from one description to the next.
        if (data.element == element) {
            syncChildren(object, std::move(children));
            return;
        }
        const Element before = std::exchange(data.element, std::move(element));
        const Element& wanted = data.element;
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
                tellTextChange(object, before, data.element);
            }
        }
        syncChildren(object, std::move(children));
    }

    void syncChildren(AtkObject* object, std::vector<Element>&& wanted) {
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
                sync(data.children[i], std::move(wanted[i]));
                continue;
            }
            const bool dialog = wanted[i].role == Role::dialog;
            AtkObject* fresh = make(std::move(wanted[i]), object);
            data.children[i] = fresh;
            g_signal_emit_by_name(object, "children-changed::add", static_cast<guint>(i), fresh);
            // A dialog that opens is a window of its own; its activation is told once the
            // whole tree is in step.
            if (dialog) g_signal_emit_by_name(fresh, "create");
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
            tellTextChange(object, before, dataOf(object).element);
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
    objects_->application = objects_->make(std::move(application), nullptr);
    atk_object_set_role(objects_->application, ATK_ROLE_APPLICATION);
}

AccessibleMirror::~AccessibleMirror() { objects_->retire(objects_->application); }

void AccessibleMirror::update(const Element& window) {
    Objects& o = *objects_;
    std::vector<Element> top;
    top.push_back(window);
    o.syncChildren(o.application, std::move(top));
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
