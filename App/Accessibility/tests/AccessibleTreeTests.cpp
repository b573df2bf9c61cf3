#include <gtest/gtest.h>

#include <set>

#include "App/Accessibility/AccessibleTree.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf::access {
namespace {

using menus::testing_support::MenuHarness;
using Screen = AppModel::Screen;

Element describe(const MenuHarness& h) {
    return describeWindow(*h.menus, {"Rumblefield", 1280, 800, true});
}

const Element* byControl(const Element& root, std::string_view control) {
    if (root.control == control) return &root;
    for (const Element& child : root.children) {
        if (const Element* found = byControl(child, control)) return found;
    }
    return nullptr;
}

void collect(const Element& e, std::vector<const Element*>& out) {
    out.push_back(&e);
    for (const Element& child : e.children) collect(child, out);
}

// Every control of every layer has one element that reads as the model says, and no key is
// used twice under one parent.
void expectMirrorsModel(const MenuHarness& h) {
    const Element window = describe(h);
    ASSERT_EQ(window.children.size(), h.menus->layers().size());
    for (const auto& layer : h.menus->layers()) {
        const Element* screen = findElement(window, "layer:" + layer.name);
        ASSERT_NE(screen, nullptr) << layer.name;
        EXPECT_EQ(screen->role, layer.sheet ? Role::dialog : Role::panel);
        for (const menus::Node* node : menus::controls(layer.root)) {
            SCOPED_TRACE(node->id);
            const Element* e = byControl(*screen, node->id);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->name, node->accessibilityLabel);
            EXPECT_EQ(e->has(enabled), node->enabled);
            EXPECT_TRUE(e->has(focusable));
            EXPECT_EQ(e->has(focused), h.menus->focused() == node->id);
            EXPECT_EQ(e->bounds, layer.geometry.toWindow(node->frame));
            EXPECT_TRUE(e->children.empty());
        }
    }
    std::vector<const Element*> all;
    collect(window, all);
    for (const Element* e : all) {
        std::set<std::string> keys;
        for (const Element& child : e->children) {
            EXPECT_TRUE(keys.insert(child.key).second) << child.key;
        }
    }
}

TEST(AccessibleTree, TheMainMenuReadsWithItsRolesNamesValuesAndStates) {
    MenuHarness h;
    h.app->settings().setIsMuted(true);
    h.app->settings().setShareOnLocalNetwork(false);
    h.refresh();
    const Element window = describe(h);
    EXPECT_EQ(window.role, Role::frame);
    EXPECT_EQ(window.name, "Rumblefield");
    EXPECT_TRUE(window.has(active));

    struct Expected {
        std::string control;
        Role role;
        std::string name;
        std::string value;
        std::uint32_t set;
        std::uint32_t unset;
    };
    const std::vector<Expected> table{
        {"play.play", Role::pushButton, "Play", "", enabled | focusable | showing, focused},
        {"play.bots.1", Role::radioButton, "Bots: 1", "", selectable, selected},
        {"play.arena.0", Role::radioButton, "Arena: Small", "", selectable | selected | checked, 0},
        {"settings.mute", Role::toggleButton, "Mute", "On", checkable | checked, 0},
        {"settings.performance", Role::toggleButton, "Show performance", "Off", checkable, checked},
        {"network.name", Role::entry, "Name", "HOST", editable | singleLine, multiLine},
        {"network.autoAccept", Role::toggleButton, "Auto-accept players", "Off", focusable,
         enabled},
        {"settings.services", Role::pushButton, "Account & Support", "", enabled, 0},
    };
    for (const Expected& row : table) {
        SCOPED_TRACE(row.control);
        const Element* e = byControl(window, row.control);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->role, row.role);
        EXPECT_EQ(e->name, row.name);
        EXPECT_EQ(row.role == Role::entry ? e->text : e->value, row.value);
        EXPECT_EQ(e->states & row.set, row.set);
        EXPECT_EQ(e->states & row.unset, 0u);
    }
    // Section headers are headings, other texts labels; layout leaves nothing of its own.
    const Element* menu = findElement(window, "layer:menu");
    ASSERT_NE(menu, nullptr);
    std::vector<const Element*> all;
    collect(*menu, all);
    std::set<std::string> headings;
    for (const Element* e : all) {
        if (e->role == Role::heading) headings.insert(e->name);
        EXPECT_FALSE(e->name.empty() && e->role != Role::panel) << e->key;
    }
    EXPECT_EQ(headings,
              (std::set<std::string>{"Play", "Network", "Games On Your Network", "Settings"}));
    expectMirrorsModel(h);
}

TEST(AccessibleTree, EveryScreenMirrorsItsModel) {
    MenuHarness h;
    h.menus->key(menus::MenuKey::next);
    h.refresh();
    expectMirrorsModel(h);

    // The sheet is a modal dialog named by its title.
    ASSERT_TRUE(h.click("settings.services"));
    const Element withSheet = describe(h);
    const Element* sheet = findElement(withSheet, "layer:sheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->role, Role::dialog);
    EXPECT_TRUE(sheet->has(modal));
    EXPECT_EQ(sheet->name, "Account & Support");
    expectMirrorsModel(h);
    ASSERT_TRUE(h.menus->key(menus::MenuKey::back));
    h.refresh();

    h.app->settings().setBotCount(1);
    ASSERT_TRUE(h.click("play.play"));
    EXPECT_EQ(describe(h).children.size(), 0u);
    h.app->pause();
    h.refresh();
    expectMirrorsModel(h);
    EXPECT_NE(byControl(describe(h), "pause.resume"), nullptr);

    h.addPeer("Ann");
    ASSERT_TRUE(h.runUntil([&] { return !h.app->lobby().joinRequests().empty(); }));
    const Element withCards = describe(h);
    const Element* cards = findElement(withCards, "layer:joinRequests");
    ASSERT_NE(cards, nullptr);
    std::vector<const Element*> all;
    collect(*cards, all);
    std::vector<std::string> names;
    for (const Element* e : all) {
        if (e != cards && e->role != Role::panel) names.push_back(e->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "wants to join", "Accept", "Decline"}));
    expectMirrorsModel(h);
}

TEST(AccessibleTree, KeysStayWhileTheirNodesStay) {
    MenuHarness h;
    const Element before = describe(h);
    // Not sharing disables the auto-accept switch; no bots change the note under PLAY.
    h.app->settings().setShareOnLocalNetwork(false);
    h.app->settings().setBotCount(0);
    h.refresh();
    const Element after = describe(h);
    std::vector<const Element*> a, b;
    collect(before, a);
    collect(after, b);
    std::set<std::string> keysBefore, keysAfter;
    for (const Element* e : a) keysBefore.insert(e->key);
    for (const Element* e : b) keysAfter.insert(e->key);
    // Only the note whose text changed has another key.
    std::vector<std::string> gone, came;
    std::set_difference(keysBefore.begin(), keysBefore.end(), keysAfter.begin(), keysAfter.end(),
                        std::back_inserter(gone));
    std::set_difference(keysAfter.begin(), keysAfter.end(), keysBefore.begin(), keysBefore.end(),
                        std::back_inserter(came));
    EXPECT_EQ(gone.size(), 1u);
    EXPECT_EQ(came.size(), 1u);
    EXPECT_FALSE(byControl(after, "network.autoAccept")->has(enabled));
}

}  // namespace
}  // namespace rf::access
