#include <atk/atk.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "App/Accessibility/AccessibilityBridge.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"
#include "App/Menus/tests/GtkFieldReference.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"
#include "TankSimulation/Text/PlayerName.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf::access {
namespace {

using menus::testing_support::MenuHarness;
using Screen = AppModel::Screen;

// The bridge over the test menus, on no bus.
struct BridgeHarness {
    explicit BridgeHarness(ViewSize window = {1280, 800}) : h(window) { bridge.sync(); }
    MenuHarness h;
    int redraws = 0;
    // How often the bridge asked where the window stands.
    int windowLooks = 0;
    // What the hint over the arena says, as the window tells the bridge.
    std::string arenaHint;
    // Whether the window has the keyboard, as the window tells the bridge.
    bool active = true;
    AccessibilityBridge bridge{[this] {
        AccessibilityBridge::Host host;
        host.menus = h.menus.get();
        host.title = "Rumblefield";
        host.window = [this] {
            ++windowLooks;
            return menus::Rect{100, 50, static_cast<float>(h.size.width),
                               static_cast<float>(h.size.height)};
        };
        host.windowActive = [this] { return active; };
        host.changed = [this] { ++redraws; };
        host.arenaDescription = [this] { return arenaHint; };
        return host;
    }()};

    AtkObject* object(std::string_view key) const { return bridge.mirror().object(key); }
    void refresh() {
        h.refresh();
        bridge.sync();
    }
};

const Element* firstOfRole(const Element& root, Role role) {
    if (root.role == role) return &root;
    for (const Element& child : root.children) {
        if (const Element* found = firstOfRole(child, role)) return found;
    }
    return nullptr;
}

bool hasState(AtkObject* object, AtkStateType state) {
    AtkStateSet* set = atk_object_ref_state_set(object);
    const bool has = atk_state_set_contains_state(set, state);
    g_object_unref(set);
    return has;
}

// What the objects announced, in order. The log outlives the watcher: removed objects still
// tell their end after a test has looked.
struct Announcements {
    struct Watch {
        std::shared_ptr<std::vector<std::string>> log;
        std::string who;
    };
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::vector<std::string>& seen = *log;

    static void forget(gpointer data, GClosure*) { delete static_cast<Watch*>(data); }

    void watch(AtkObject* object, const std::string& who) {
        g_signal_connect_data(object, "state-change",
                              G_CALLBACK(+[](AtkObject*, gchar* state, gboolean on, gpointer data) {
                                  auto* w = static_cast<Watch*>(data);
                                  w->log->push_back(w->who + " " + state + (on ? " on" : " off"));
                              }),
                              new Watch{log, who}, forget, GConnectFlags(0));
        for (const char* change : {"add", "remove"}) {
            g_signal_connect_data(
                object, (std::string("children-changed::") + change).c_str(),
                G_CALLBACK(+[](AtkObject*, guint, AtkObject* child, gpointer data) {
                    auto* w = static_cast<Watch*>(data);
                    w->log->push_back(w->who + atk_role_get_name(atk_object_get_role(child)));
                }),
                new Watch{log, who + " " + change + " "}, forget, GConnectFlags(0));
        }
        // The window's activation, a value's change, a text's insertion and removal.
        for (const char* signal : {"activate", "deactivate"}) {
            if (!ATK_IS_WINDOW(object)) break;
            g_signal_connect_data(object, signal, G_CALLBACK(+[](AtkObject*, gpointer data) {
                                      auto* w = static_cast<Watch*>(data);
                                      w->log->push_back(w->who);
                                  }),
                                  new Watch{log, who + " " + signal}, forget, GConnectFlags(0));
        }
        if (ATK_IS_VALUE(object)) {
            g_signal_connect_data(object, "value-changed",
                                  G_CALLBACK(+[](AtkObject*, gdouble, gchar*, gpointer data) {
                                      auto* w = static_cast<Watch*>(data);
                                      w->log->push_back(w->who + " value-changed");
                                  }),
                                  new Watch{log, who}, forget, GConnectFlags(0));
        }
        if (ATK_IS_TEXT(object)) {
            for (const char* signal : {"text-insert", "text-remove"}) {
                g_signal_connect_data(
                    object, signal,
                    G_CALLBACK(+[](AtkObject*, gint at, gint length, gchar* text, gpointer data) {
                        auto* w = static_cast<Watch*>(data);
                        w->log->push_back(w->who + " " + std::to_string(at) + " " +
                                          std::to_string(length) + " " + text);
                    }),
                    new Watch{log, who + " " + signal}, forget, GConnectFlags(0));
            }
            g_signal_connect_data(object, "text-caret-moved",
                                  G_CALLBACK(+[](AtkObject*, gint at, gpointer data) {
                                      auto* w = static_cast<Watch*>(data);
                                      w->log->push_back(w->who + " caret " + std::to_string(at));
                                  }),
                                  new Watch{log, who}, forget, GConnectFlags(0));
            g_signal_connect_data(object, "text-selection-changed",
                                  G_CALLBACK(+[](AtkObject*, gpointer data) {
                                      auto* w = static_cast<Watch*>(data);
                                      w->log->push_back(w->who + " selection");
                                  }),
                                  new Watch{log, who}, forget, GConnectFlags(0));
        }
    }
};

TEST(AccessibleObjects, ReadAsTheirElementsWithTheirInterfaces) {
    BridgeHarness b;
    AtkObject* application = b.bridge.mirror().application();
    EXPECT_EQ(atk_object_get_role(application), ATK_ROLE_APPLICATION);
    ASSERT_EQ(atk_object_get_n_accessible_children(application), 1);
    AtkObject* window = atk_object_ref_accessible_child(application, 0);
    EXPECT_EQ(atk_object_get_role(window), ATK_ROLE_FRAME);
    EXPECT_STREQ(atk_object_get_name(window), "Rumblefield");
    EXPECT_TRUE(ATK_IS_WINDOW(window));
    EXPECT_EQ(atk_object_get_parent(window), application);
    g_object_unref(window);

    AtkObject* play = b.object("play.play");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(atk_object_get_role(play), ATK_ROLE_PUSH_BUTTON);
    EXPECT_STREQ(atk_object_get_name(play), "Play");
    EXPECT_TRUE(hasState(play, ATK_STATE_ENABLED) && hasState(play, ATK_STATE_SENSITIVE) &&
                hasState(play, ATK_STATE_FOCUSABLE) && hasState(play, ATK_STATE_SHOWING));
    ASSERT_TRUE(ATK_IS_ACTION(play));
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(play), 0), "click");
    EXPECT_FALSE(ATK_IS_TEXT(play));
    EXPECT_GE(atk_object_get_index_in_parent(play), 0);

    // Extents in the window and on the screen.
    const Element* described = findElement(b.bridge.described(), "play.play");
    gint x = 0, y = 0, w = 0, h = 0;
    atk_component_get_extents(ATK_COMPONENT(play), &x, &y, &w, &h, ATK_XY_WINDOW);
    EXPECT_NEAR(x, described->bounds.x, 1);
    EXPECT_NEAR(w, described->bounds.width, 1);
    gint sx = 0, sy = 0;
    atk_component_get_extents(ATK_COMPONENT(play), &sx, &sy, nullptr, nullptr, ATK_XY_SCREEN);
    EXPECT_EQ(sx - x, 100);
    EXPECT_EQ(sy - y, 50);

    AtkObject* mute = b.object("settings.mute");
    EXPECT_EQ(atk_object_get_role(mute), ATK_ROLE_TOGGLE_BUTTON);
    ASSERT_TRUE(ATK_IS_VALUE(mute));
    gdouble value = -1;
    gchar* text = nullptr;
    atk_value_get_value_and_text(ATK_VALUE(mute), &value, &text);
    EXPECT_EQ(value, 0.0);
    EXPECT_STREQ(text, "Off");
    g_free(text);
    EXPECT_TRUE(hasState(mute, ATK_STATE_CHECKABLE));
    EXPECT_FALSE(hasState(mute, ATK_STATE_CHECKED));

    AtkObject* name = b.object("network.name");
    EXPECT_EQ(atk_object_get_role(name), ATK_ROLE_ENTRY);
    ASSERT_TRUE(ATK_IS_EDITABLE_TEXT(name));
    gchar* whole = atk_text_get_text(ATK_TEXT(name), 0, -1);
    EXPECT_STREQ(whole, "HOST");
    g_free(whole);
    EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(name)), 4);
    EXPECT_EQ(atk_text_get_caret_offset(ATK_TEXT(name)), 4);

    AtkObject* option = b.object("play.arena.0");
    EXPECT_EQ(atk_object_get_role(option), ATK_ROLE_RADIO_BUTTON);
    EXPECT_TRUE(hasState(option, ATK_STATE_CHECKED));
    EXPECT_FALSE(hasState(option, ATK_STATE_SELECTED));
    AtkAttributeSet* attributes = atk_object_get_attributes(option);
    ASSERT_NE(attributes, nullptr);
    EXPECT_STREQ(static_cast<AtkAttribute*>(attributes->data)->value, "play.arena.0");
    atk_attribute_set_free(attributes);
}

TEST(AccessibleObjects, KeepTheirIdentityAndAnnounceOnlyWhatChanged) {
    BridgeHarness b;
    AtkObject* play = b.object("play.play");
    AtkObject* mute = b.object("settings.mute");
    AtkObject* bots2 = b.object("play.bots.2");
    AtkObject* bots3 = b.object("play.bots.3");
    Announcements heard;
    heard.watch(play, "play");
    heard.watch(mute, "mute");
    heard.watch(bots2, "bots2");
    heard.watch(bots3, "bots3");

    b.h.app->settings().setIsMuted(true);
    b.h.app->settings().setBotCount(3);
    b.refresh();
    EXPECT_EQ(b.object("play.play"), play);
    EXPECT_EQ(b.object("settings.mute"), mute);
    EXPECT_EQ(b.object("play.bots.3"), bots3);
    // A new choice is told once, as a checked radio button.
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"bots2 checked off", "bots3 checked on",
                                                    "mute checked on"}));
    gchar* text = nullptr;
    atk_value_get_value_and_text(ATK_VALUE(mute), nullptr, &text);
    EXPECT_STREQ(text, "On");
    g_free(text);

    // A rebuild with nothing new announces nothing.
    heard.seen.clear();
    b.h.now += 1;
    b.refresh();
    EXPECT_TRUE(heard.seen.empty());
}

TEST(AccessibleObjects, FocusMovesAreToldOldFirstAndScreensComeAndGo) {
    BridgeHarness b;
    AtkObject* window = b.object("window");
    Announcements heard;
    heard.watch(window, "window");
    // PLAY has the focus from the start; Tab moves on in reading order.
    EXPECT_TRUE(hasState(b.object("play.play"), ATK_STATE_FOCUSED));
    const auto order = [&] {
        std::vector<std::string> ids;
        for (const menus::Node* node : menus::controls(b.h.menus->layers().front().root)) {
            if (node->enabled) ids.push_back(node->id);
        }
        return ids;
    }();
    const auto play = std::find(order.begin(), order.end(), "play.play");
    ASSERT_LT(play + 2, order.end());
    heard.watch(b.object(play[1]), "first");
    heard.watch(b.object(play[2]), "second");
    b.h.menus->key(menus::MenuKey::next);
    b.bridge.sync();
    b.h.menus->key(menus::MenuKey::next);
    b.bridge.sync();
    // The name field selects its text when the keyboard comes to it, told after its focus.
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"first focused on", "first selection",
                                                    "first focused off", "second focused on"}));
    EXPECT_TRUE(hasState(b.object(play[2]), ATK_STATE_FOCUSED));

    heard.seen.clear();
    b.h.app->settings().setBotCount(1);
    b.h.app->play();
    b.h.app->pause();
    b.refresh();
    // The screen's objects end with it; the pause screen is a window of its own that is
    // activated, and RESUME has the focus.
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"window remove panel", "first defunct on",
                                                    "second defunct on", "window add dialog"}));
    EXPECT_EQ(b.object("layer:menu"), nullptr);
    AtkObject* resume = b.object("pause.resume");
    ASSERT_NE(resume, nullptr);
    EXPECT_TRUE(hasState(resume, ATK_STATE_FOCUSED));
    AtkObject* pause = b.object("layer:paused");
    EXPECT_EQ(atk_object_get_role(pause), ATK_ROLE_DIALOG);
    EXPECT_STREQ(atk_object_get_name(pause), "Paused");
    EXPECT_TRUE(hasState(pause, ATK_STATE_ACTIVE));
}

TEST(AccessibleObjects, TheSheetIsAnActiveDialogAndGivesTheFocusBack) {
    BridgeHarness b;
    AtkObject* window = b.object("window");
    Announcements heard;
    heard.watch(window, "window");
    ASSERT_TRUE(menus::testing_support::focusWith(*b.h.menus, "settings.services"));
    b.bridge.sync();
    AtkObject* services = b.object("settings.services");
    heard.watch(services, "services");
    ASSERT_TRUE(b.h.menus->key(menus::MenuKey::activate));
    b.bridge.sync();
    AtkObject* sheet = b.object("layer:sheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(hasState(sheet, ATK_STATE_ACTIVE) && hasState(sheet, ATK_STATE_MODAL));
    const std::string first = *b.h.menus->focused();
    EXPECT_TRUE(hasState(b.object(first), ATK_STATE_FOCUSED));
    ASSERT_TRUE(b.h.menus->key(menus::MenuKey::back));
    b.bridge.sync();
    EXPECT_EQ(b.object("layer:sheet"), nullptr);
    EXPECT_TRUE(hasState(services, ATK_STATE_FOCUSED));
    // The frame is active again when the sheet closes, and the focus is back where it was.
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"window add dialog", "services focused off",
                                                    "window remove dialog", "window activate",
                                                    "services focused on"}));
}

TEST(AccessibleObjects, AnActivatedDialogIsToldBeforeItsFocus) {
    BridgeHarness b;
    b.h.app->settings().setBotCount(1);
    b.h.app->play();
    b.refresh();
    AtkObject* arena = b.object("arena");
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(atk_object_get_role(arena), ATK_ROLE_CANVAS);
    EXPECT_TRUE(hasState(arena, ATK_STATE_FOCUSED));
    // What a reader hears, in order, as the pause screen opens.
    auto heard = std::make_shared<std::vector<std::string>>();
    const auto hook = [](GSignalInvocationHint*, guint, const GValue* values,
                         gpointer data) -> gboolean {
        auto* log = static_cast<std::vector<std::string>*>(data);
        AtkObject* object = ATK_OBJECT(g_value_get_object(&values[0]));
        log->push_back(std::string(atk_object_get_name(object)));
        return TRUE;
    };
    g_type_class_ref(ATK_TYPE_OBJECT);
    const guint activate = g_signal_lookup("activate", ATK_TYPE_WINDOW);
    const guint state = g_signal_lookup("state-change", ATK_TYPE_OBJECT);
    const gulong a = g_signal_add_emission_hook(activate, 0, hook, heard.get(), nullptr);
    const gulong f = g_signal_add_emission_hook(state, g_quark_from_string("focused"), hook,
                                                heard.get(), nullptr);
    b.h.app->pause();
    b.refresh();
    g_signal_remove_emission_hook(activate, a);
    g_signal_remove_emission_hook(state, f);
    EXPECT_EQ(*heard, (std::vector<std::string>{"Paused", "Resume"}));
}

// A reader that asks an object's states as it hears one of them change reads the new state:
// each is stored before its change is told, whatever changed it.
TEST(AccessibleObjects, AReaderAskingAtAStateChangeReadsTheNewState) {
    BridgeHarness b({400, 300});
    struct Heard {
        int told = 0;
        std::vector<std::string> stale;
    } heard;
    const auto hook = [](GSignalInvocationHint* hint, guint, const GValue* values,
                         gpointer data) -> gboolean {
        auto* h = static_cast<Heard*>(data);
        AtkObject* object = ATK_OBJECT(g_value_get_object(&values[0]));
        const std::string state = g_quark_to_string(hint->detail);
        const bool on = g_value_get_boolean(&values[2]) != FALSE;
        AtkStateSet* set = atk_object_ref_state_set(object);
        if (atk_state_set_contains_state(set, atk_state_type_for_name(state.c_str())) != on) {
            h->stale.push_back(std::string(atk_object_get_name(object)) + " " + state);
        }
        g_object_unref(set);
        ++h->told;
        return TRUE;
    };
    g_type_class_ref(ATK_TYPE_OBJECT);
    const guint signal = g_signal_lookup("state-change", ATK_TYPE_OBJECT);
    const gulong watching = g_signal_add_emission_hook(signal, 0, hook, &heard, nullptr);
    // A switch, the focus, what the wheel brings into sight, a dialog and what it leaves.
    b.h.app->settings().setIsMuted(true);
    b.refresh();
    b.h.menus->key(menus::MenuKey::next);
    b.bridge.inputHandled();
    b.h.menus->scroll(100000, 200, 150);
    b.refresh();
    b.h.app->settings().setBotCount(1);
    b.h.app->play();
    b.h.app->pause();
    b.refresh();
    g_signal_remove_emission_hook(signal, watching);
    EXPECT_GT(heard.told, 5);
    EXPECT_EQ(heard.stale, std::vector<std::string>{});
}

TEST(AccessibleObjects, ASwitchIsToldOnceAndAMessageWhenItComes) {
    BridgeHarness b;
    AtkObject* mute = b.object("settings.mute");
    Announcements heard;
    heard.watch(mute, "mute");
    b.h.app->settings().setIsMuted(true);
    b.refresh();
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"mute checked on"}));

    // Why a match ended: a message read out when the menu shows it.
    heard.seen.clear();
    heard.watch(b.object("window"), "window");
    b.h.app->returnToMenu(std::string("Could not reach the host"));
    b.refresh();
    const Element* described = firstOfRole(b.bridge.described(), Role::notification);
    ASSERT_NE(described, nullptr);
    AtkObject* message = b.object(described->key);
    EXPECT_EQ(atk_object_get_role(message), ATK_ROLE_NOTIFICATION);
    EXPECT_STREQ(atk_object_get_name(message), "Could not reach the host");
}

TEST(AccessibleObjects, ArrowsInASelectorTellTheNewChoiceOnce) {
    BridgeHarness b;
    ASSERT_TRUE(menus::testing_support::focusWith(*b.h.menus, "play.bots.2"));
    b.bridge.sync();
    AtkObject* bots2 = b.object("play.bots.2");
    AtkObject* bots3 = b.object("play.bots.3");
    Announcements heard;
    heard.watch(bots2, "bots2");
    heard.watch(bots3, "bots3");
    b.h.menus->key(menus::MenuKey::right);
    b.bridge.sync();
    EXPECT_EQ(b.h.app->settings().botCount(), 3);
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"bots2 checked off", "bots3 checked on",
                                                    "bots2 focused off", "bots3 focused on"}));
    // Space on the chosen option chooses nothing new and tells nothing.
    heard.seen.clear();
    b.h.menus->key(menus::MenuKey::activate);
    b.bridge.sync();
    EXPECT_TRUE(heard.seen.empty());
}

// What a reader hears of the arena: the hint as its description while the hint shows, and,
// for a player whose join the host accepted, that message once when the match shows.
TEST(AccessibleObjects, TheArenaTellsItsHintAndTheHostsAcceptance) {
    BridgeHarness b;
    b.arenaHint = "Click to take control";
    std::string& hint = b.arenaHint;
    AccessibilityBridge& bridge = b.bridge;
    auto& hostGame = *b.h.peers.emplace_back(
        std::make_unique<rf::testing_support::SessionFixture>(b.h.clock, b.h.network));
    GameSession::Config config = rf::testing_support::botMatch(1);
    config.share = true;
    config.autoAccept = true;
    config.playerName = "HOST";
    hostGame.session->start(config);
    b.h.app->join(SessionEndpoint::memory("HOST"), "HOST");
    b.h.refresh();
    bridge.sync();

    auto heard = std::make_shared<std::vector<std::string>>();
    const auto hook = [](GSignalInvocationHint* hint, guint, const GValue* values,
                         gpointer data) -> gboolean {
        auto* log = static_cast<std::vector<std::string>*>(data);
        AtkObject* object = ATK_OBJECT(g_value_get_object(&values[0]));
        if (g_value_get_boolean(&values[2])) {
            log->push_back(std::string(atk_object_get_name(object)) + " " +
                           g_quark_to_string(hint->detail));
        }
        return TRUE;
    };
    g_type_class_ref(ATK_TYPE_OBJECT);
    const guint state = g_signal_lookup("state-change", ATK_TYPE_OBJECT);
    const gulong f = g_signal_add_emission_hook(state, g_quark_from_string("focused"), hook,
                                                heard.get(), nullptr);
    const gulong s = g_signal_add_emission_hook(state, g_quark_from_string("showing"), hook,
                                                heard.get(), nullptr);
    ASSERT_TRUE(b.h.runUntil([&] { return b.h.app->screen() == Screen::playing; }));
    bridge.sync();
    // The arena has the focus, and then the message is read.
    EXPECT_EQ(*heard, (std::vector<std::string>{"Arena focused", "HOST accepted you showing"}));
    AtkObject* arena = bridge.mirror().object("arena");
    ASSERT_NE(arena, nullptr);
    EXPECT_STREQ(atk_object_get_description(arena), "Click to take control");

    // The hint goes when the game takes the pointer: the description goes with it, though
    // nothing in the menus changed.
    heard->clear();
    hint.clear();
    bridge.sync();
    EXPECT_STREQ(atk_object_get_description(arena), "");
    hint = "Click to take control";
    bridge.sync();
    EXPECT_STREQ(atk_object_get_description(arena), "Click to take control");
    EXPECT_TRUE(heard->empty());
    g_signal_remove_emission_hook(state, f);
    g_signal_remove_emission_hook(state, s);
}

// Each object's SHOWING and VISIBLE as told while `change` runs and the bridge follows it:
// (object, state, value) in the order told.
struct ToldStates {
    using Told = std::tuple<AtkObject*, std::string, bool>;
    std::vector<Told> told;

    explicit ToldStates(const std::function<void()>& change) {
        const auto hook = [](GSignalInvocationHint* hint, guint, const GValue* values,
                             gpointer data) -> gboolean {
            static_cast<std::vector<Told>*>(data)->emplace_back(
                ATK_OBJECT(g_value_get_object(&values[0])), g_quark_to_string(hint->detail),
                g_value_get_boolean(&values[2]) != FALSE);
            return TRUE;
        };
        g_type_class_ref(ATK_TYPE_OBJECT);
        const guint state = g_signal_lookup("state-change", ATK_TYPE_OBJECT);
        const gulong s =
            g_signal_add_emission_hook(state, g_quark_from_string("showing"), hook, &told, nullptr);
        const gulong v =
            g_signal_add_emission_hook(state, g_quark_from_string("visible"), hook, &told, nullptr);
        change();
        g_signal_remove_emission_hook(state, s);
        g_signal_remove_emission_hook(state, v);
    }
};

void collectElements(const Element& e, std::vector<const Element*>& out) {
    out.push_back(&e);
    for (const Element& child : e.children) collectElements(child, out);
}

// What a change of the menus' place in the window tells: each object that stays and comes
// into sight or leaves it is told so, in reading order, and nothing else of SHOWING or
// VISIBLE; every object is VISIBLE, and SHOWING as described.
void expectShowingToldAsChanged(BridgeHarness& b, const std::function<void()>& change) {
    const Element before = b.bridge.described();
    const ToldStates heard([&] {
        change();
        b.refresh();
    });
    std::vector<const Element*> was, is;
    collectElements(before, was);
    collectElements(b.bridge.described(), is);
    std::vector<ToldStates::Told> expected;
    std::set<AtkObject*> stayed;
    std::size_t changed = 0;
    for (const Element* now : is) {
        SCOPED_TRACE(now->key);
        AtkObject* object = b.object(now->key);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(hasState(object, ATK_STATE_VISIBLE));
        EXPECT_EQ(hasState(object, ATK_STATE_SHOWING), now->has(showing));
        const auto old = std::find_if(was.begin(), was.end(),
                                      [&](const Element* e) { return e->key == now->key; });
        if (old == was.end()) continue;
        stayed.insert(object);
        if ((*old)->has(showing) == now->has(showing)) continue;
        expected.emplace_back(object, "showing", now->has(showing));
        ++changed;
    }
    std::vector<ToldStates::Told> told;
    for (const ToldStates::Told& t : heard.told) {
        if (stayed.contains(std::get<0>(t))) told.push_back(t);
    }
    EXPECT_GT(changed, 0u);
    EXPECT_EQ(told, expected);
}

TEST(AccessibleObjects, ComingIntoSightAndLeavingItAreToldAsTheyHappen) {
    // The main menu in a short window: the wheel, and the window made larger.
    BridgeHarness b({400, 300});
    AtkObject* mute = b.object("settings.mute");
    EXPECT_FALSE(hasState(mute, ATK_STATE_SHOWING));
    expectShowingToldAsChanged(b, [&] { b.h.menus->scroll(40, 200, 150); });
    expectShowingToldAsChanged(b, [&] { b.h.menus->scroll(100000, 200, 150); });
    EXPECT_TRUE(hasState(mute, ATK_STATE_SHOWING));
    expectShowingToldAsChanged(b, [&] { b.h.size = {1280, 800}; });

    // The pause screen at 800 by 600, when five cards come over it and when they go, and the
    // wheel under them.
    b.h.size = {800, 600};
    b.h.app->settings().setBotCount(1);
    ASSERT_TRUE(b.h.click("play.play"));
    b.h.app->pause();
    b.refresh();
    expectShowingToldAsChanged(b, [&] {
        for (const char* name : {"Ann", "Bo", "Cy", "Di", "Ed"}) b.h.addPeer(name);
        ASSERT_TRUE(b.h.runUntil([&] { return b.h.app->lobby().joinRequests().size() == 5; }));
    });
    expectShowingToldAsChanged(b, [&] { b.h.menus->scroll(100000, 400, 590); });
    expectShowingToldAsChanged(b, [&] {
        for (const auto& request : std::vector(b.h.app->lobby().joinRequests())) {
            ASSERT_TRUE(b.h.menus->perform("requests." + std::to_string(request.id) + ".decline"));
        }
        ASSERT_TRUE(b.h.app->lobby().joinRequests().empty());
    });
}

TEST(AccessibleObjects, TheRoundOverDialogReadsItsScoreboardAsItsDescription) {
    BridgeHarness b;
    GameSession::Config config = rf::testing_support::botMatch(1);
    config.rules.killTarget = 0;
    config.rules.timeLimit = 0.5f;
    b.h.app->startMatch(config);
    ASSERT_TRUE(b.h.runUntil([&] { return b.h.app->screen() == Screen::roundOver; }));
    b.bridge.sync();
    AtkObject* dialog = b.object("layer:roundOver");
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(atk_object_get_name(dialog), "Draw");
    EXPECT_STREQ(atk_object_get_description(dialog),
                 ("Draw. You: 0 kills, 0 deaths. " +
                  menus::capitalized(b.h.app->displayName(b.h.app->results().back().id)) +
                  ": 0 kills, 0 deaths.")
                     .c_str());
    EXPECT_TRUE(hasState(dialog, ATK_STATE_ACTIVE));
}

TEST(AccessibleObjects, ClickRunsTheControlsActionAsEnterDoes) {
    BridgeHarness b;
    AtkObject* mute = b.object("settings.mute");
    int muteChanges = 0;
    const Subscription heard = b.h.app->settings().subscribe([&](GameSettings::Property p) {
        if (p == GameSettings::Property::isMuted) ++muteChanges;
    });
    // The click waits for the main loop: the bus's call returns first.
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(mute), 0));
    EXPECT_FALSE(b.h.app->settings().isMuted());
    b.bridge.iterate();
    EXPECT_TRUE(b.h.app->settings().isMuted());
    EXPECT_EQ(muteChanges, 1);
    EXPECT_EQ(b.redraws, 1);
    EXPECT_TRUE(hasState(mute, ATK_STATE_CHECKED));

    // A disabled control takes no click.
    b.h.app->settings().setShareOnLocalNetwork(false);
    b.refresh();
    AtkObject* autoAccept = b.object("network.autoAccept");
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(autoAccept), 0));

    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(b.object("play.play")), 0));
    b.bridge.iterate();
    EXPECT_EQ(b.h.app->screen(), Screen::playing);
    EXPECT_EQ(b.object("play.play"), nullptr);
}

// A reader's clicks wait for the main loop, so many at most: one more is refused, its call
// answering no, until the loop has run those that wait; each taken click runs once.
TEST(AccessibleObjects, ClicksWaitingForTheMainLoopAreBounded) {
    BridgeHarness b;
    AtkObject* mute = b.object("settings.mute");
    int muteChanges = 0;
    const Subscription heard = b.h.app->settings().subscribe([&](GameSettings::Property p) {
        if (p == GameSettings::Property::isMuted) ++muteChanges;
    });
    for (std::size_t i = 0; i < AccessibilityBridge::waitingClicks; ++i) {
        ASSERT_TRUE(atk_action_do_action(ATK_ACTION(mute), 0)) << i;
    }
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(mute), 0));
    EXPECT_EQ(muteChanges, 0);
    b.bridge.iterate();
    EXPECT_EQ(muteChanges, static_cast<int>(AccessibilityBridge::waitingClicks));
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(mute), 0));
    b.bridge.iterate();
    EXPECT_EQ(muteChanges, static_cast<int>(AccessibilityBridge::waitingClicks) + 1);
}

// A sheet of the kinds of control a reader asks to take the focus, as the reader window of
// gtk_field_reference.py holds them: a button that has the focus first and its field after it
// (a Tab from the button comes to the field), a button, a switch, a selector of two options of
// which the first is chosen, a label and a disabled button.
class ReaderSheet final : public menus::MenuSheet {
public:
    explicit ReaderSheet(std::string text) : text_(std::move(text)) {}
    std::vector<Layer> layers() override {
        using namespace menus;
        Node label = menuLabel("Your name", 13, menuStyle().hud);
        label.id = "label";
        Node insensitive = wireButton("insensitive", "SEND", false, false, true, [] {});
        insensitive.enabled = false;
        Node column = vstack(
            12, Align::leading, wireButton("before", "BEFORE", false, false, true, [] {}),
            wireTextField("entry", "Name", text_, [this](std::string t) { text_ = std::move(t); }),
            wireButton("button", "PLAY", false, false, true, [] {}),
            wireSwitch("toggle", "Mute", false, [](bool) {}),
            wireSelector<int>("arena", "Arena", {{0, "SMALL"}, {1, "MEDIUM"}}, 0, [](int) {}),
            std::move(label), std::move(insensitive));
        return {{"sheet", std::move(column), 400, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }

private:
    std::string text_;
};

// The bridge over the menus with the reader's sheet open, its field holding `text` and the
// button before it focused.
struct ReaderHarness {
    explicit ReaderHarness(std::string text = "Reader") {
        b.h.menus->setSheetMaker([text](AppModel&, std::function<void()>) {
            return std::make_unique<ReaderSheet>(text);
        });
        b.h.menus->state().showsServices = true;
        b.refresh();
    }
    BridgeHarness b;
};

// The elements standing for the controls of GTK's reader window.
std::string readerKey(const std::string& widget) { return widget == "radio" ? "arena.1" : widget; }

// A reader asks a control to take the focus while a button has it, and gets what GTK 3's
// controls answer (the "focus" rows of gtk_field_reference.tsv, gtk_field_reference.py's reader
// suite): a control that takes input says yes and has the focus, told as a Tab's move is told
// (the button's focus gone, the control's come, a field's text selected after it); a disabled
// one says yes and leaves the focus where it was; a label and the window say no.
TEST(AccessibleObjects, AReaderMovesTheFocusWhereGtksControlsTakeIt) {
    const std::vector<gtk_reference::GtkFocus> measured = gtk_reference::gtkFieldReference().focus;
    ASSERT_FALSE(measured.empty());
    // What a Tab from the button into its field tells.
    std::vector<std::string> tabbed;
    {
        ReaderHarness r;
        ASSERT_EQ(r.b.h.menus->focused(), "before");
        Announcements heard;
        heard.watch(r.b.object("before"), "before");
        heard.watch(r.b.object("entry"), "entry");
        r.b.h.menus->key(menus::MenuKey::next);
        r.b.bridge.sync();
        ASSERT_EQ(r.b.h.menus->focused(), "entry");
        tabbed = heard.seen;
    }
    for (const gtk_reference::GtkFocus& row : measured) {
        SCOPED_TRACE(row.id);
        ReaderHarness r;
        ASSERT_EQ(r.b.h.menus->focused(), "before");
        const std::string asked = readerKey(row.widget);
        AtkObject* object = r.b.object(asked);
        ASSERT_NE(object, nullptr);
        Announcements heard;
        heard.watch(r.b.object("before"), "before");
        heard.watch(object, asked);
        EXPECT_EQ(atk_component_grab_focus(ATK_COMPONENT(object)) != FALSE, row.answer);
        const std::string focused = row.focused == "-" ? "" : readerKey(row.focused);
        EXPECT_EQ(r.b.h.menus->focused().value_or(""), focused);
        if (!focused.empty()) {
            EXPECT_TRUE(hasState(r.b.object(focused), ATK_STATE_FOCUSED));
        }
        std::vector<std::string> told;
        if (focused == "entry") {
            told = tabbed;
        } else if (focused != "before") {
            told = {"before focused off", asked + " focused on"};
        }
        EXPECT_EQ(heard.seen, told);
    }
}

// The field a reader asks to take the focus selects its text, as a GTK entry does, whether the
// focus comes from elsewhere or it has it already (the "keys" rows of gtk_field_reference.tsv
// whose step is "reader-focus").
TEST(AccessibleObjects, AFieldAReaderFocusesSelectsItsTextAsAGtkEntryDoes) {
    const std::vector<gtk_reference::GtkKeys> measured =
        gtk_reference::gtkFieldReference().keysFrom("Q.focus.");
    for (const gtk_reference::GtkKeys& row : measured) {
        SCOPED_TRACE(row.described());
        ASSERT_EQ(row.steps.size(), 1u);
        ASSERT_EQ(row.steps[0].key, "reader-focus");
        ReaderHarness r(row.text);
        const auto byteAt = [&](std::size_t offset) {
            const char* text = row.text.c_str();
            return static_cast<std::size_t>(
                g_utf8_offset_to_pointer(text, static_cast<glong>(offset)) - text);
        };
        r.b.h.menus->key(menus::MenuKey::next);
        ASSERT_TRUE(r.b.h.menus->setFieldSelection(
            "entry", {byteAt(row.start.bound), byteAt(row.start.caret)}));
        if (row.id.ends_with("_from_before")) r.b.h.menus->key(menus::MenuKey::previous);
        r.b.bridge.sync();
        EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(r.b.object("entry"))));
        EXPECT_EQ(r.b.h.menus->focused(), "entry");
        const auto selection = r.b.h.menus->fields().selection("entry");
        ASSERT_TRUE(selection.has_value());
        EXPECT_EQ(selection->caret, byteAt(row.steps[0].after.caret));
        EXPECT_EQ(selection->anchor, byteAt(row.steps[0].after.bound));
    }
}

TEST(AccessibleObjects, ATextChangeTellsWhatWasTypedWhereItWasTyped) {
    BridgeHarness b;
    AtkObject* name = b.object("network.name");
    ASSERT_TRUE(b.h.click("network.name"));
    b.bridge.sync();
    Announcements heard;
    heard.watch(name, "name");
    b.h.menus->text("a");
    b.bridge.sync();
    b.h.menus->key(menus::MenuKey::deleteBackward);
    b.h.menus->key(menus::MenuKey::deleteBackward);
    b.bridge.sync();
    // The caret stays after the third character: it does not move.
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(name), "Ann");
    EXPECT_EQ(heard.seen,
              (std::vector<std::string>{"name text-insert 4 1 a", "name caret 5",
                                        "name text-remove 3 2 Ta", "name caret 3",
                                        "name text-remove 0 3 HOS", "name text-insert 0 3 Ann"}));
}

// After each input event what it changed is told at once, before the next event; an event
// that changed nothing costs a compare, not a look at the window.
TEST(AccessibleObjects, AnInputsResultIsToldAtOnceAndNoChangeCostsNothing) {
    BridgeHarness b;
    ASSERT_TRUE(b.h.click("network.name"));
    b.bridge.sync();
    Announcements heard;
    heard.watch(b.object("network.name"), "name");
    const int looks = b.windowLooks;
    b.h.menus->pointerMoved(1, 1);
    b.bridge.inputHandled();
    EXPECT_EQ(b.windowLooks, looks);
    b.h.menus->key(menus::MenuKey::home);
    b.bridge.inputHandled();
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"name caret 0"}));
    EXPECT_EQ(b.windowLooks, looks + 1);
}

// The window's gaining or losing the keyboard is told after the event that brought it, as GTK
// tells it when the window's focus event comes, not with the next frame: a key that follows
// the click that activated the window is heard after the window and its focus.
TEST(AccessibleObjects, TheWindowsActivationIsToldAtOnce) {
    BridgeHarness b;
    Announcements heard;
    heard.watch(b.object("window"), "window");
    heard.watch(b.object("play.play"), "play");
    b.active = false;
    b.bridge.inputHandled();
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"window active off", "window deactivate"}));
    heard.seen.clear();
    b.active = true;
    b.bridge.inputHandled();
    EXPECT_EQ(heard.seen,
              (std::vector<std::string>{"window active on", "window activate", "play focused on"}));
}

TEST(AccessibleObjects, FieldsAnswerEveryBoundaryAReaderAsksFor) {
    BridgeHarness b;
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(b.object("network.name")), "Ана Лиза");
    AtkText* text = ATK_TEXT(b.object("network.name"));
    EXPECT_EQ(atk_text_get_character_count(text), 8);
    EXPECT_EQ(atk_text_get_caret_offset(text), 8);
    struct Case {
        const char* call;
        gint offset;
        AtkTextBoundary boundary;
        const char* expected;
        gint start, end;
    };
    const std::vector<Case> cases{
        {"at", 1, ATK_TEXT_BOUNDARY_CHAR, "н", 1, 2},
        {"at", 1, ATK_TEXT_BOUNDARY_WORD_START, "Ана ", 0, 4},
        {"at", 5, ATK_TEXT_BOUNDARY_WORD_END, " Лиза", 3, 8},
        {"at", 8, ATK_TEXT_BOUNDARY_WORD_START, "Лиза", 4, 8},
        {"at", 8, ATK_TEXT_BOUNDARY_LINE_START, "Ана Лиза", 0, 8},
        {"before", 5, ATK_TEXT_BOUNDARY_WORD_START, "Ана ", 0, 4},
        {"after", 1, ATK_TEXT_BOUNDARY_WORD_START, "Лиза", 4, 8},
        {"before", 8, ATK_TEXT_BOUNDARY_CHAR, "а", 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.offset));
        gint start = -1, end = -1;
        gchar* got = nullptr;
        // What AT-SPI's GetTextAtOffset and the like still call.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (std::string_view(c.call) == "at") {
            got = atk_text_get_text_at_offset(text, c.offset, c.boundary, &start, &end);
        } else if (std::string_view(c.call) == "before") {
            got = atk_text_get_text_before_offset(text, c.offset, c.boundary, &start, &end);
        } else {
            got = atk_text_get_text_after_offset(text, c.offset, c.boundary, &start, &end);
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        EXPECT_STREQ(got, c.expected);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        g_free(got);
    }
    gint start = -1, end = -1;
    gchar* word = atk_text_get_string_at_offset(text, 6, ATK_TEXT_GRANULARITY_WORD, &start, &end);
    EXPECT_STREQ(word, "Лиза");
    EXPECT_EQ(start, 4);
    g_free(word);
}

// One word for the keys and the readers: where Ctrl+Right puts the caret, the word a reader
// reads at the character before it ends; where Ctrl+Left puts it, the one at it starts; in
// Japanese as in any script.
TEST(AccessibleObjects, ACaretMovedByWordsStandsAtTheEdgesOfTheWordsAReaderReads) {
    BridgeHarness b;
    AtkObject* name = b.object("network.name");
    AtkText* text = ATK_TEXT(name);
    ASSERT_TRUE(b.h.click("network.name"));
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(name), "こんにちは世界、テスト");
    ASSERT_TRUE(atk_text_set_caret_offset(text, 0));
    struct Step {
        menus::MenuKey key;
        gint caret;
        const char* word;
    };
    const Step steps[] = {
        {menus::MenuKey::right, 5, "こんにちは"},      {menus::MenuKey::right, 7, "世界"},
        {menus::MenuKey::right, 11, "、テスト"},       {menus::MenuKey::left, 8, "テスト"},
        {menus::MenuKey::left, 0, "こんにちは世界、"},
    };
    for (const Step& step : steps) {
        b.h.menus->key(step.key, {false, true});
        b.bridge.sync();
        const gint caret = atk_text_get_caret_offset(text);
        EXPECT_EQ(caret, step.caret);
        const bool forward = step.key == menus::MenuKey::right;
        gint start = -1, end = -1;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gchar* word = atk_text_get_text_at_offset(
            text, forward ? caret - 1 : caret,
            forward ? ATK_TEXT_BOUNDARY_WORD_END : ATK_TEXT_BOUNDARY_WORD_START, &start, &end);
        G_GNUC_END_IGNORE_DEPRECATIONS
        EXPECT_STREQ(word, step.word) << "caret " << caret;
        EXPECT_EQ(forward ? end : start, caret);
        g_free(word);
    }
}

TEST(AccessibleObjects, AReaderPutsTheCaretAndSelectionInAField) {
    BridgeHarness b;
    AtkObject* name = b.object("network.name");
    AtkText* text = ATK_TEXT(name);
    Announcements heard;
    heard.watch(name, "name");
    using FieldSelection = menus::MenuController::FieldSelection;
    EXPECT_EQ(atk_text_get_caret_offset(text), 4);
    EXPECT_TRUE(atk_text_set_caret_offset(text, 1));
    EXPECT_EQ(b.h.menus->fields().selection("network.name"), (FieldSelection{1, 1}));
    EXPECT_EQ(atk_text_get_caret_offset(text), 1);
    // Where none stands, a selection is added (GTK's widgets put one only over one that
    // stands).
    EXPECT_FALSE(atk_text_set_selection(text, 0, 1, 3));
    EXPECT_TRUE(atk_text_add_selection(text, 1, 3));
    EXPECT_EQ(b.h.menus->fields().selection("network.name"), (FieldSelection{1, 3}));
    gint start = -1, end = -1;
    gchar* selected = atk_text_get_selection(text, 0, &start, &end);
    EXPECT_STREQ(selected, "OS");
    g_free(selected);
    EXPECT_EQ(heard.seen,
              (std::vector<std::string>{"name caret 1", "name selection", "name caret 3"}));
    EXPECT_EQ(b.redraws, 2);
    // The focus stays where it was.
    EXPECT_EQ(b.h.menus->focused(), "play.play");

    // The caret stands where the reader puts it, between a letter and its mark too, as a GTK
    // entry takes it.
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(name), "e\u0301a");
    EXPECT_TRUE(atk_text_set_caret_offset(text, 1));
    EXPECT_EQ(atk_text_get_caret_offset(text), 1);

    // Under the sheet the field takes nothing.
    ASSERT_TRUE(b.h.menus->perform("settings.services"));
    b.refresh();
    EXPECT_FALSE(atk_text_set_caret_offset(text, 2));
    EXPECT_EQ(atk_text_get_caret_offset(text), 1);
    gint at = 0;
    atk_editable_text_insert_text(ATK_EDITABLE_TEXT(name), "Z", -1, &at);
    EXPECT_EQ(at, 0);
    atk_editable_text_delete_text(ATK_EDITABLE_TEXT(name), 0, 1);
    EXPECT_EQ(b.h.app->settings().playerName(), "e\u0301a");
}

TEST(AccessibleObjects, AFieldsCharactersStandWhereTheyAreDrawn) {
    BridgeHarness b;
    AtkText* text = ATK_TEXT(b.object("network.name"));
    const std::vector<menus::Rect> frames = b.h.menus->fields().characterFrames("network.name");
    ASSERT_EQ(frames.size(), 4u);
    const menus::Rect field = findElement(b.bridge.described(), "network.name")->bounds;
    gint right = 0;
    for (gint i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const menus::Rect& f = frames[static_cast<std::size_t>(i)];
        gint x = 0, y = 0, w = 0, h = 0;
        atk_text_get_character_extents(text, i, &x, &y, &w, &h, ATK_XY_SCREEN);
        EXPECT_NEAR(x, f.x + 100, 0.5);
        EXPECT_NEAR(y, f.y + 50, 0.5);
        EXPECT_NEAR(x + w, f.maxX() + 100, 0.5);
        EXPECT_NEAR(y + h, f.maxY() + 50, 0.5);
        // In the field, one after the other.
        EXPECT_GT(w, 0);
        EXPECT_TRUE(field.contains(f.x, f.y) && field.contains(f.maxX() - 0.1f, f.maxY() - 0.1f));
        if (i > 0) {
            EXPECT_EQ(x, right);
        }
        right = x + w;
        EXPECT_EQ(atk_text_get_offset_at_point(text, x + w / 2, y + h / 2, ATK_XY_SCREEN), i);
        gint wx = 0, wy = 0;
        atk_text_get_character_extents(text, i, &wx, &wy, nullptr, nullptr, ATK_XY_WINDOW);
        EXPECT_EQ(x - wx, 100);
        EXPECT_EQ(y - wy, 50);
    }
}

// The texts drawn in the stroke font (the title, the games list's SCANNING, the sections'
// headings) give a reader each letter's box where the stroke font draws it, as the texts in the
// system font give theirs: every point of the letter's strokes in its box, the boxes one after
// the other, each no wider than the letter's cell rounded out.
TEST(AccessibleObjects, AStrokedTextsLettersStandWhereTheyAreDrawn) {
    BridgeHarness b;
    std::set<std::string> checked;
    const menus::MenuController::Layer& layer = b.h.menus->layers().front();
    // The text or heading of that name standing where `frame` is drawn.
    const auto elementAt = [&](const std::string& name, const menus::Rect& frame) {
        const Element* found = nullptr;
        const std::function<void(const Element&)> visit = [&](const Element& e) {
            if ((e.role == Role::label || e.role == Role::heading) && e.name == name &&
                e.bounds.contains(frame.x + frame.width / 2, frame.y + frame.height / 2)) {
                found = &e;
            }
            for (const Element& child : e.children) visit(child);
        };
        visit(b.bridge.described());
        return found;
    };
    menus::forEachNode(layer.root, [&](const menus::Node& node) {
        if (node.kind != menus::NodeKind::strokeText) return;
        const std::string name = menus::capitalized(node.text);
        const Element* element = elementAt(name, layer.geometry.toWindow(node.frame));
        if (element == nullptr) return;  // a control's caption: the control reads it
        SCOPED_TRACE(name);
        AtkText* text = ATK_TEXT(b.object(element->key));
        ASSERT_NE(text, nullptr);
        // Where the drawing puts the strokes: the text centred in its frame.
        const float h = node.textSize;
        const float u = h / 6;
        const float w =
            static_cast<float>(StrokeTypeface::width(node.text, static_cast<double>(h)));
        const float ox = node.frame.x + (node.frame.width - w) / 2;
        const float oy = node.frame.y + (node.frame.height - h) / 2;
        const float cell = StrokeTypeface::advance * u * layer.geometry.scale;
        std::vector<AtkTextRectangle> boxes;
        for (gint i = 0; i < static_cast<gint>(node.text.size()); ++i) {
            AtkTextRectangle box{};
            atk_text_get_character_extents(text, i, &box.x, &box.y, &box.width, &box.height,
                                           ATK_XY_WINDOW);
            EXPECT_GT(box.width, 0) << i;
            EXPECT_LE(box.width, std::ceil(cell) + 1) << i;
            if (!boxes.empty()) {
                EXPECT_GT(box.x, boxes.back().x) << i;
            }
            boxes.push_back(box);
        }
        StrokeTypeface::layOut(node.text, 0, u, [&](float pen, Float2 p, Float2 q) {
            const auto letter =
                static_cast<std::size_t>(std::lround(pen / (StrokeTypeface::advance * u)));
            const AtkTextRectangle& box = boxes.at(letter);
            for (const Float2 point : {p, q}) {
                const float x = layer.geometry.toWindowX(ox + pen + point.x * u);
                const float y = layer.geometry.toWindowY(oy + (6 - point.y) * u);
                EXPECT_TRUE(x >= static_cast<float>(box.x) - 0.01f &&
                            x <= static_cast<float>(box.x + box.width) + 0.01f &&
                            y >= static_cast<float>(box.y) - 0.01f &&
                            y <= static_cast<float>(box.y + box.height) + 0.01f)
                    << "letter " << letter << " drawn at " << x << "," << y << ", its box " << box.x
                    << "," << box.y << " " << box.width << "x" << box.height;
            }
        });
        checked.insert(name);
    });
    EXPECT_TRUE(checked.contains("Rumblefield"));
    EXPECT_TRUE(checked.contains("Scanning"));
    EXPECT_TRUE(checked.contains("Settings"));
}

// A bridge that is the process's toolkit, on no bus.
AccessibilityBridge::Host hostOf(menus::testing_support::MenuHarness& h) {
    AccessibilityBridge::Host host;
    host.menus = h.menus.get();
    host.title = "Rumblefield";
    return host;
}

TEST(AccessibilityBridge, ScreenReadersHearEveryKeyAndKeepTheirOwn) {
    menus::testing_support::MenuHarness h;
    const AccessibilityBridge::Host host = hostOf(h);
    auto bridge = AccessibilityBridge::start(host, AccessibilityBridge::Bus::none);
    ASSERT_NE(bridge, nullptr);
    // One bridge to a process: ATK has one toolkit.
    EXPECT_EQ(AccessibilityBridge::start(host, AccessibilityBridge::Bus::none), nullptr);
    EXPECT_EQ(atk_get_root(), bridge->mirror().application());

    struct Heard {
        std::vector<std::string> keys;
        bool consume = false;
    } heard;
    const AtkKeySnoopFunc listener = [](AtkKeyEventStruct* event, gpointer data) -> gint {
        auto* h = static_cast<Heard*>(data);
        h->keys.push_back(std::string(event->type == ATK_KEY_EVENT_PRESS ? "press " : "release ") +
                          event->string + " " + std::to_string(event->keyval) + " " +
                          std::to_string(event->keycode) + " " + std::to_string(event->state));
        return h->consume ? TRUE : FALSE;
    };
    EXPECT_FALSE(bridge->keyEvent({true, 0xff09, 23, 0, "Tab", 10}));
    const guint id = atk_add_key_event_listener(listener, &heard);
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(bridge->keyEvent({true, 0xff09, 23, 0, "Tab", 10}));
    heard.consume = true;
    EXPECT_TRUE(bridge->keyEvent({false, 0x74, 28, 1, "t", 11}));
    EXPECT_EQ(heard.keys, (std::vector<std::string>{"press Tab 65289 23 0", "release t 116 28 1"}));
    atk_remove_key_event_listener(id);
    EXPECT_FALSE(bridge->keyEvent({true, 0x74, 28, 0, "t", 12}));
    EXPECT_EQ(heard.keys.size(), 2u);
}

TEST(AccessibilityBridge, GivesBackTheProcessWhenItEnds) {
    // Counted from this run on: the handler takes no captures, and the test may run again.
    static int mine;
    mine = 0;
    const GLogFunc own = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++mine; };
    const GLogFunc before = g_log_set_default_handler(own, nullptr);
    menus::testing_support::MenuHarness h;
    const AccessibilityBridge::Host host = hostOf(h);
    {
        auto bridge = AccessibilityBridge::start(host, AccessibilityBridge::Bus::none);
        ASSERT_NE(bridge, nullptr);
        g_debug("to the game's log while the bridge lives");
        EXPECT_EQ(mine, 0);
    }
    EXPECT_EQ(atk_get_root(), nullptr);
    g_debug("to the handler from before");
    EXPECT_EQ(mine, 1);
    // Another may start once the first has gone.
    EXPECT_NE(AccessibilityBridge::start(host, AccessibilityBridge::Bus::none), nullptr);
    g_log_set_default_handler(before, nullptr);
}

TEST(AccessibleObjects, FieldsTakeTextAsTypedIntoThem) {
    BridgeHarness b;
    AtkObject* name = b.object("network.name");
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(name), "Ad\ta\x01");
    EXPECT_EQ(b.h.app->settings().playerName(), "Ad a");
    gint position = 2;
    atk_editable_text_insert_text(ATK_EDITABLE_TEXT(name), "\u00e9!", -1, &position);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(b.h.app->settings().playerName(), "Ad\u00e9! a");
    atk_editable_text_delete_text(ATK_EDITABLE_TEXT(name), 0, 3);
    EXPECT_EQ(b.h.app->settings().playerName(), "! a");
    gchar* whole = atk_text_get_text(ATK_TEXT(name), 0, -1);
    EXPECT_STREQ(whole, "! a");
    g_free(whole);
    // Typing keeps to the field's limit.
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(name), std::string(100, 'x').c_str());
    EXPECT_EQ(b.h.app->settings().playerName().size(), PlayerName::maxCharacters);
}

// A reader's edits and carets, made by the app to the field as it stands: offsets in
// characters of its text then, the field's limit, one step of its history; the caret and the
// selection keep their places in the text around an edit, as a GTK text view's marks do, but a
// one-line field's caret follows what a reader put in, as a GTK entry's does. What a call
// answers comes from what the field took: a one-line field's insert hands back its position
// moved on by what went in, a multi-line field's the position as it was given, as GTK's entry
// and text view do.
TEST(AccessibleObjects, AReadersEditIsMadeToTheFieldAsItStands) {
    using menus::testing_support::FieldHarness;
    const std::string full = "abcdefghijklmnopqrstuvw";  // 23 characters of the line's 24
    struct Case {
        const char* what;
        const char* field;
        std::string before;  // the caret and anchor marked as `FieldHarness::set` takes them
        std::function<gint(AtkObject*)> call;
        std::string after;
        gint answer;  // where an insert ends, else whether the call was taken
    };
    const auto insert = [](gint at, std::string text) {
        return [at, text](AtkObject* o) {
            gint position = at;
            atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), text.c_str(), -1, &position);
            return position;
        };
    };
    const auto erase = [](gint from, gint to) {
        return [from, to](AtkObject* o) {
            atk_editable_text_delete_text(ATK_EDITABLE_TEXT(o), from, to);
            return gint{1};
        };
    };
    const auto caret = [](gint at) {
        return [at](AtkObject* o) { return gint(atk_text_set_caret_offset(ATK_TEXT(o), at)); };
    };
    const Case cases[] = {
        {"a one-line field's caret follows what went in", "line", "ab|c", insert(0, "X"), "X|abc",
         1},
        {"counted in characters", "line", "Ана|", insert(2, "Ж!"), "АнЖ!|а", 4},
        {"past the end: at the end", "line", "ab|", insert(9, "X"), "abX|", 10},
        {"only what the limit leaves room for", "line", "|" + full, insert(1, "XYZ"),
         "aX|" + full.substr(1), 2},
        {"a full field takes nothing, the caret going where it was asked", "line", full + "x|",
         insert(0, "X"), "|" + full + "x", 0},
        {"the field's rules", "line", "|", insert(0, "a\tb\x07"), "a b|", 3},
        {"before the caret the caret moves on", "lines", "ab|c", insert(0, "XY"), "XYab|c", 0},
        {"after the caret the caret stays", "lines", "a|bc", insert(2, "X"), "a|bXc", 2},
        {"at the caret it moves with the text after it", "lines", "a|bc", insert(1, "X"), "aX|bc",
         1},
        {"a selection keeps its text", "lines", "a^bc|d", insert(0, "X"), "Xa^bc|d", 0},
        {"deleted before the caret", "lines", "abc|", erase(0, 1), "bc|", 1},
        {"deleted around the selection's anchor", "lines", "ab^cd|e", erase(1, 3), "a^d|e", 1},
        {"deleted to the end", "line", "a|bcd", erase(2, -1), "a|b", 1},
        {"the caret counted in characters", "line", "Ана|", caret(2), "Ан|а", 1},
        {"the caret past the end: at the end", "line", "|Ана", caret(99), "Ана|", 1},
        {"the selection goes where the caret stands now", "line", "a^bc|",
         [](AtkObject* o) { return gint(atk_text_remove_selection(ATK_TEXT(o), 0)); }, "abc|", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldHarness f;
        f.set(c.field, c.before);
        AccessibilityBridge bridge{hostOf(f.h)};
        bridge.sync();
        AtkObject* field = bridge.mirror().object(c.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(c.call(field), c.answer);
        EXPECT_EQ(f.marked(c.field), c.after);
        gchar* told = atk_text_get_text(ATK_TEXT(field), 0, -1);
        EXPECT_EQ(told, (c.field == std::string("line") ? f.line : f.lines));
        g_free(told);
    }
}

// A reader's offsets before the text, past its end and in either order land where GTK's entry
// (the one-line field, of as many characters at most) and text view (the multi-line field) put
// them, and each call answers as theirs did, from the "edits" rows of gtk_field_reference.tsv:
// what a delete takes, where an insert goes in, the caret after it and the position it hands
// back, the caret and a selection put (over one that stands, or where none does), and a text
// read.
TEST(AccessibleObjects, AReadersOffsetsLandWhereGtksWidgetsPutThem) {
    const std::vector<gtk_reference::GtkEdit> measured = gtk_reference::gtkFieldReference().edits;
    ASSERT_FALSE(measured.empty());
    const auto byteAt = [](const std::string& text, std::size_t offset) {
        return static_cast<std::size_t>(
            g_utf8_offset_to_pointer(text.c_str(), static_cast<glong>(offset)) - text.c_str());
    };
    for (const gtk_reference::GtkEdit& row : measured) {
        SCOPED_TRACE(row.id);
        const std::string id = row.view ? "lines" : "line";
        menus::testing_support::FieldHarness f;
        f.set(id, row.text + "|");
        ASSERT_TRUE(f.h.menus->setFieldSelection(
            id, {byteAt(row.text, row.start.bound), byteAt(row.text, row.start.caret)}));
        AccessibilityBridge bridge{hostOf(f.h)};
        bridge.sync();
        AtkObject* field = bridge.mirror().object(id);
        ASSERT_NE(field, nullptr);
        const std::vector<int>& at = row.offsets;
        std::optional<int> number;
        std::optional<std::string> given;
        if (row.call == "delete") {
            atk_editable_text_delete_text(ATK_EDITABLE_TEXT(field), at.at(0), at.at(1));
        } else if (row.call == "insert") {
            gint position = at.at(0);
            atk_editable_text_insert_text(ATK_EDITABLE_TEXT(field), row.inserted.c_str(),
                                          static_cast<gint>(row.inserted.size()), &position);
            number = position;
        } else if (row.call == "caret") {
            number = atk_text_set_caret_offset(ATK_TEXT(field), at.at(0));
        } else if (row.call == "select") {
            number = atk_text_set_selection(ATK_TEXT(field), 0, at.at(0), at.at(1));
        } else if (row.call == "add-selection") {
            number = atk_text_add_selection(ATK_TEXT(field), at.at(0), at.at(1));
        } else if (row.call == "text") {
            gchar* read = atk_text_get_text(ATK_TEXT(field), at.at(0), at.at(1));
            if (read != nullptr) given = read;
            g_free(read);
        } else {
            ADD_FAILURE() << "no reader call " << row.call;
        }
        EXPECT_EQ(number, row.number);
        EXPECT_EQ(given, row.given);
        const std::string& now = row.view ? f.lines : f.line;
        EXPECT_EQ(now, row.afterText);
        const auto selection = f.h.menus->fields().selection(id);
        ASSERT_TRUE(selection.has_value());
        EXPECT_EQ(selection->caret, byteAt(now, row.after.caret));
        EXPECT_EQ(selection->anchor, byteAt(now, row.after.bound));
    }
}

// What a reader put in or took out is one step of the field's history, whatever the player
// typed around it.
TEST(AccessibleObjects, AReadersEditIsUndoneWhole) {
    menus::testing_support::FieldHarness f;
    f.set("lines", "one |two");
    AccessibilityBridge bridge{hostOf(f.h)};
    bridge.sync();
    auto* field = ATK_EDITABLE_TEXT(bridge.mirror().object("lines"));
    f.h.menus->text("x");
    gint at = 0;
    atk_editable_text_insert_text(field, "big ", -1, &at);
    atk_editable_text_delete_text(field, 9, 12);
    EXPECT_EQ(f.marked("lines"), "big one x|");
    f.h.menus->key(menus::MenuKey::undo);
    EXPECT_EQ(f.lines, "big one xtwo");
    f.h.menus->key(menus::MenuKey::undo);
    EXPECT_EQ(f.lines, "one xtwo");
    f.h.menus->key(menus::MenuKey::undo);
    EXPECT_EQ(f.lines, "one two");
}

}  // namespace
}  // namespace rf::access
