#include <atk/atk.h>
#include <gtest/gtest.h>

#include "App/Accessibility/AccessibilityBridge.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf::access {
namespace {

using menus::testing_support::MenuHarness;
using Screen = AppModel::Screen;

// The bridge over the test menus, on no bus.
struct BridgeHarness {
    MenuHarness h;
    int redraws = 0;
    AccessibilityBridge bridge{[this] {
        AccessibilityBridge::Host host;
        host.menus = h.menus.get();
        host.title = "Rumblefield";
        host.window = [] { return menus::Rect{100, 50, 1280, 800}; };
        host.windowActive = [] { return true; };
        host.changed = [this] { ++redraws; };
        return host;
    }()};

    BridgeHarness() { bridge.sync(); }
    AtkObject* object(std::string_view key) const { return bridge.mirror().object(key); }
    void refresh() {
        h.refresh();
        bridge.sync();
    }
};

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
    EXPECT_TRUE(hasState(option, ATK_STATE_SELECTED));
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
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"bots2 selected off", "bots2 checked off",
                                                    "bots3 selected on", "bots3 checked on",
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
    const auto order = [&] {
        std::vector<std::string> ids;
        for (const menus::Node* node : menus::controls(b.h.menus->layers().front().root)) {
            if (node->enabled) ids.push_back(node->id);
        }
        return ids;
    }();
    ASSERT_GE(order.size(), 2u);
    heard.watch(b.object(order[0]), "first");
    heard.watch(b.object(order[1]), "second");
    b.h.menus->key(menus::MenuKey::next);
    b.bridge.sync();
    b.h.menus->key(menus::MenuKey::next);
    b.bridge.sync();
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"first focused on", "first focused off",
                                                    "second focused on"}));
    EXPECT_TRUE(hasState(b.object(order[1]), ATK_STATE_FOCUSED));

    heard.seen.clear();
    b.h.app->settings().setBotCount(1);
    b.h.app->play();
    b.h.app->pause();
    b.refresh();
    // The screen's objects end with it.
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"window remove panel", "first defunct on",
                                                    "second defunct on", "window add panel"}));
    EXPECT_EQ(b.object("layer:menu"), nullptr);
    EXPECT_NE(b.object("pause.resume"), nullptr);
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
    EXPECT_EQ(b.h.app->settings().playerName().size(), menus::MenuController::maxNameLength);
}

}  // namespace
}  // namespace rf::access
