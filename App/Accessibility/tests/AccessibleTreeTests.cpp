#include <gtest/gtest.h>

#include <set>

#include "App/Accessibility/AccessibleTree.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf::access {
namespace {

using menus::testing_support::MenuHarness;
using Screen = AppModel::Screen;

Element describe(const MenuHarness& h) {
    return describeWindow(*h.menus, {"Rumblefield", 1280, 800, true, ""});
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
        // The main menu is the frame's own; every other screen, and the sheet, is a dialog.
        const bool window = layer.name != "menu" && layer.name != "joinRequests";
        EXPECT_EQ(screen->role, window ? Role::dialog : Role::panel);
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
        {"play.play", Role::pushButton, "Play", "", enabled | focusable | showing | focused, 0},
        {"play.bots.1", Role::radioButton, "Bots: 1", "", checkable, checked | selected},
        {"play.arena.0", Role::radioButton, "Arena: Small", "", checkable | checked,
         selectable | selected},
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
    // Each panel is named by its heading.
    for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
             {"play", "Play"}, {"network", "Network"}, {"settings", "Settings"}}) {
        const Element* panel = findElement(window, key);
        ASSERT_NE(panel, nullptr) << key;
        EXPECT_EQ(panel->role, Role::panel);
        EXPECT_EQ(panel->name, name);
    }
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
    // The arena has the keyboard while the match runs.
    const Element playing = describe(h);
    ASSERT_EQ(playing.children.size(), 1u);
    EXPECT_EQ(playing.children.front().role, Role::canvas);
    EXPECT_EQ(playing.children.front().name, "Arena");
    EXPECT_TRUE(playing.children.front().has(focused));
    h.app->pause();
    h.refresh();
    expectMirrorsModel(h);
    // The pause screen is the active window, named by its title, and RESUME has the focus.
    const Element paused = describe(h);
    const Element* pause = findElement(paused, "layer:paused");
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->name, "Paused");
    EXPECT_TRUE(pause->has(active) && paused.has(active));
    EXPECT_TRUE(byControl(paused, "pause.resume")->has(focused));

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
    // The card is a message read out when it comes; its buttons say whom they act on.
    EXPECT_EQ(names, (std::vector<std::string>{"Ann wants to join", "Ann", "wants to join",
                                               "Accept Ann", "Decline Ann"}));
    EXPECT_EQ(cards->children.front().role, Role::notification);
    // The pause screen keeps the focus: the card does not take it.
    EXPECT_TRUE(byControl(withCards, "pause.resume")->has(focused));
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
    // Even the note whose text changed keeps its key: it is one line with new words.
    EXPECT_EQ(keysBefore, keysAfter);
    EXPECT_FALSE(byControl(after, "network.autoAccept")->has(enabled));
    ASSERT_EQ(a.size(), b.size());
    std::size_t renamed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) renamed += a[i]->name != b[i]->name ? 1 : 0;
    EXPECT_EQ(renamed, 1u);
}

TEST(AccessibleTree, NamesReadAsThemselvesInEveryScript) {
    MenuHarness h;
    // The games list: each JOIN says which game it joins.
    h.browser->publish({rf::testing_support::discoveredGame("Дмитрий", 2, 1),
                        rf::testing_support::discoveredGame("山田太郎", 2, 1),
                        rf::testing_support::discoveredGame("ana", 2, 1)});
    h.refresh();
    const Element menu = describe(h);
    for (const auto& [id, label] : std::vector<std::pair<std::string, std::string>>{
             {"Дмитрий", "Дмитрий"}, {"山田太郎", "山田太郎"}, {"ana", "Ana"}}) {
        SCOPED_TRACE(id);
        const Element* join = byControl(menu, "network.join." + id);
        ASSERT_NE(join, nullptr);
        EXPECT_EQ(join->name, "Join " + label);
    }
    std::vector<const Element*> all;
    collect(menu, all);
    std::set<std::string> labels;
    for (const Element* e : all) labels.insert(e->name);
    EXPECT_TRUE(labels.contains("Дмитрий") && labels.contains("山田太郎") &&
                labels.contains("Ana"));
    EXPECT_FALSE(labels.contains("-------"));

    // Two join cards: two players told apart by ear.
    h.app->settings().setBotCount(1);
    ASSERT_TRUE(h.click("play.play"));
    h.addPeer("Дмитрий");
    h.addPeer("山田太郎");
    ASSERT_TRUE(h.runUntil([&] { return h.app->lobby().joinRequests().size() == 2; }));
    std::set<std::string> names;
    all.clear();
    const Element cards = describe(h);
    collect(cards, all);
    for (const Element* e : all) {
        if (!e->control.empty() || e->role == Role::notification) names.insert(e->name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Дмитрий wants to join", "Accept Дмитрий",
                                            "Decline Дмитрий", "山田太郎 wants to join",
                                            "Accept 山田太郎", "Decline 山田太郎"}));
}

TEST(AccessibleTree, TheRoundOverDialogDescribesTheResultAndTheScoreboard) {
    MenuHarness h;
    GameSession::Config config = rf::testing_support::botMatch(2);
    config.rules.killTarget = 0;
    config.rules.timeLimit = 0.5f;
    h.app->startMatch(config);
    ASSERT_TRUE(h.runUntil([&] { return h.app->screen() == Screen::roundOver; }));
    const Element over = describe(h);
    const Element* dialog = findElement(over, "layer:roundOver");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(h.app->winner(), std::nullopt);
    EXPECT_EQ(dialog->name, "Draw");
    ASSERT_EQ(h.app->results().size(), 3u);
    const auto& results = h.app->results();
    const auto name = [&](std::size_t i) {
        return menus::capitalized(h.app->displayName(results[i].id));
    };
    EXPECT_EQ(dialog->description, name(0) == "You" ? "Draw. You: 0 kills, 0 deaths. " + name(1) +
                                                          ": 0 kills, 0 deaths. " + name(2) +
                                                          ": 0 kills, 0 deaths."
                                                    : "?");
    // Only the dialog is described; the menu's frame and the other screens are not.
    EXPECT_EQ(over.description, "");
    h.app->playAgain();
    h.app->pause();
    h.refresh();
    EXPECT_EQ(findElement(describe(h), "layer:paused")->description, "");
}

TEST(AccessibleTree, TheArenaIsDescribedByItsHintAndAJoinerToldTheHostAcceptedIt) {
    MenuHarness h;
    auto& host = *h.peers.emplace_back(
        std::make_unique<rf::testing_support::SessionFixture>(h.clock, h.network));
    GameSession::Config config = rf::testing_support::botMatch(1);
    config.share = true;
    config.autoAccept = true;
    config.playerName = "HOST";
    host.session->start(config);
    h.app->join(SessionEndpoint::memory("HOST"), "HOST");
    h.refresh();
    EXPECT_EQ(findElement(describe(h), "arena/notice"), nullptr);
    ASSERT_TRUE(h.runUntil([&] { return h.app->screen() == Screen::playing; }));

    const Element joined = describeWindow(*h.menus, {"Rumblefield", 1280, 800, true, "Hint"});
    const Element* arena = findElement(joined, "arena");
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(arena->description, "Hint");
    const Element* notice = findElement(joined, "arena/notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->role, Role::notification);
    EXPECT_EQ(notice->name, "HOST accepted you");
    // Without the hint the arena has no description.
    EXPECT_EQ(findElement(describe(h), "arena")->description, "");

    // Told once: back from a pause the arena shows without it.
    h.app->pause();
    h.refresh();
    h.app->resume();
    h.refresh();
    ASSERT_NE(findElement(describe(h), "arena"), nullptr);
    EXPECT_EQ(findElement(describe(h), "arena/notice"), nullptr);
}

TEST(AccessibleTree, TheNameFieldAndTheLabelBesideItNameEachOther) {
    MenuHarness h;
    const Element window = describe(h);
    const Element* field = byControl(window, "network.name");
    ASSERT_NE(field, nullptr);
    const Element* label = findElement(window, field->labelledBy);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->role, Role::label);
    EXPECT_EQ(label->name, "Your name");
    EXPECT_EQ(label->labelFor, field->key);
    // The field keeps its own name, which a reader finds redundant to the label's.
    EXPECT_EQ(field->name, "Name");
    // The label stands on the field's line, as a label in a GTK box does: flat review, which
    // puts on one line what shares its height, reads the label and the text together.
    EXPECT_EQ(label->bounds.y, field->bounds.y);
    EXPECT_EQ(label->bounds.height, field->bounds.height);
    EXPECT_LT(label->bounds.maxX(), field->bounds.x);
    // No other text names a control.
    std::vector<const Element*> all;
    collect(window, all);
    for (const Element* e : all) {
        if (e == label || e == field) continue;
        EXPECT_EQ(e->labelFor + e->labelledBy, "") << e->key;
    }
}

// Labels beside, above and without the field each names.
class LabelledSheet final : public menus::MenuSheet {
public:
    std::vector<Layer> layers() override {
        auto label = [](std::string id, std::string text, std::string control) {
            menus::Node node = menus::menuLabel(std::move(text), 13, {1, 1, 1, 1});
            node.id = std::move(id);
            node.labelFor = std::move(control);
            return node;
        };
        auto field = [](std::string id) { return menus::wireTextField(id, "Title", "", {}); };
        menus::Node beside = menus::hstack(10, {label("beside", "Beside", "a"), field("a")});
        beside.padding = menus::Insets::sides(3, 5);
        menus::Node above =
            menus::vstack(4, menus::Align::leading, {label("above", "Above", "b"), field("b")});
        menus::Node lost = menus::hstack(10, {label("lost", "Lost", "gone"), field("c")});
        return {{"sheet", menus::vstack(12, menus::Align::leading, {beside, above, lost}), 400, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }
};

TEST(AccessibleTree, ALabelNamesTheControlItIsForAndSharesItsLineOnlyBesideIt) {
    MenuHarness h;
    h.menus->setSheetMaker(
        [](AppModel&, std::function<void()>) { return std::make_unique<LabelledSheet>(); });
    h.menus->state().showsServices = true;
    h.refresh();
    const Element window = describe(h);
    const auto* layer = h.menus->layer("sheet");
    ASSERT_NE(layer, nullptr);
    struct Case {
        const char* label;
        const char* field;
        // Whether the two name each other, and whether the label takes the field's line.
        bool related;
        bool sharesLine;
    };
    for (const Case& c : std::vector<Case>{{"beside", "a", true, true},
                                           {"above", "b", true, false},
                                           {"lost", "c", false, false}}) {
        SCOPED_TRACE(c.label);
        const Element* label = findElement(window, c.label);
        const Element* field = byControl(window, c.field);
        ASSERT_TRUE(label != nullptr && field != nullptr);
        EXPECT_EQ(label->labelFor, c.related ? field->key : "");
        EXPECT_EQ(field->labelledBy, c.related ? label->key : "");
        const menus::Rect own =
            layer->geometry.toWindow(menus::findNode(layer->root, c.label)->frame);
        EXPECT_EQ(label->bounds.x, own.x);
        EXPECT_EQ(label->bounds.width, own.width);
        EXPECT_EQ(label->bounds.y, c.sharesLine ? field->bounds.y : own.y);
        EXPECT_EQ(label->bounds.height, c.sharesLine ? field->bounds.height : own.height);
        EXPECT_NE(own.height, field->bounds.height);
    }
}

TEST(AccessibleTree, AMatchOfOnesOwnTellsNoAcceptance) {
    MenuHarness h;
    h.app->settings().setBotCount(1);
    ASSERT_TRUE(h.click("play.play"));
    ASSERT_NE(findElement(describe(h), "arena"), nullptr);
    EXPECT_EQ(findElement(describe(h), "arena/notice"), nullptr);
}

}  // namespace
}  // namespace rf::access
