#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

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

// The bridge goes on the bus before the first frame lays the menus out: a reader that looks
// then finds an empty window, not a match's arena with the keyboard, and the main menu's
// focus is its first.
TEST(AccessibleTree, BeforeTheFirstLayoutTheWindowHoldsNothing) {
    MenuHarness h;
    h.menus = std::make_unique<menus::MenuController>(*h.app, h.measure);
    const Element before = describe(h);
    EXPECT_EQ(before.role, Role::frame);
    EXPECT_TRUE(before.children.empty());
    h.refresh();
    const Element after = describe(h);
    const Element* play = byControl(after, "play.play");
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(play->has(focused));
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

TEST(AccessibleTree, AnElementShowsWhereItMeetsThePartInSightAsAWidgetInGtk) {
    std::ifstream table(RF_GTK_SHOWING_REFERENCE);
    ASSERT_TRUE(table) << RF_GTK_SHOWING_REFERENCE;
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream columns(line);
        std::string what;
        std::getline(columns, what, '\t');
        menus::Rect area, widget;
        int shows = -1;
        columns >> area.x >> area.y >> area.width >> area.height >> widget.x >> widget.y >>
            widget.width >> widget.height >> shows;
        ASSERT_TRUE(columns && (shows == 0 || shows == 1)) << line;
        EXPECT_EQ(showsIn(widget, area), shows == 1) << what;
        ++rows;
    }
    EXPECT_GT(rows, 0);
    // Of no size, which GTK never allocates: as a point.
    EXPECT_TRUE(showsIn({150, 150, 0, 0}, {100, 100, 200, 200}));
    EXPECT_TRUE(showsIn({150, 100, 0, 0}, {100, 100, 200, 200}));
    EXPECT_FALSE(showsIn({150, 99.5f, 0, 0}, {100, 100, 200, 200}));
}

bool holdsFocus(const Element& e) {
    return e.has(focused) || std::any_of(e.children.begin(), e.children.end(), holdsFocus);
}

void expectShowsWhereInSight(const Element& e, const menus::Rect& area) {
    SCOPED_TRACE(e.key);
    EXPECT_EQ(e.has(showing), showsIn(e.bounds, area) || holdsFocus(e));
    EXPECT_TRUE(e.has(visible));
    for (const Element& child : e.children) expectShowsWhereInSight(child, area);
}

// Every element of the window shows exactly where its rectangle, as the menus draw it, meets
// the part of its layer's window in sight, or where it holds the focus. Every element is
// visible wherever it stands.
void expectShowingFollowsTheScreen(const MenuHarness& h) {
    const auto width = static_cast<float>(h.size.width);
    const auto height = static_cast<float>(h.size.height);
    const Element window = describeWindow(*h.menus, {"Rumblefield", width, height, true, ""});
    EXPECT_TRUE(window.has(showing) && window.has(visible));
    for (const auto& layer : h.menus->layers()) {
        SCOPED_TRACE(layer.name);
        // Below the cards for a screen under them, else the whole window.
        const menus::Rect area{0, layer.top, width, height - layer.top};
        const Element* screen = findElement(window, "layer:" + layer.name);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->bounds, area);
        expectShowsWhereInSight(*screen, area);
        for (const menus::Node* node : menus::controls(layer.root)) {
            const Element* e = byControl(*screen, node->id);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->bounds, layer.geometry.toWindow(node->frame)) << node->id;
        }
    }
}

Element describeAtItsSize(const MenuHarness& h) {
    return describeWindow(*h.menus, {"Rumblefield", static_cast<float>(h.size.width),
                                     static_cast<float>(h.size.height), true, ""});
}

const Element* byName(const Element& root, Role role, std::string_view name) {
    if (root.role == role && root.name == name) return &root;
    for (const Element& child : root.children) {
        if (const Element* found = byName(child, role, name)) return found;
    }
    return nullptr;
}

// Where the control is drawn, in window points.
menus::Rect drawn(const MenuHarness& h, std::string_view control) {
    const auto* layer = h.layerOf(control);
    return layer->geometry.toWindow(h.menus->control(control)->frame);
}

TEST(AccessibleTree, TheMainMenuInAShortWindowShowsWhatIsScrolledIntoSight) {
    MenuHarness h({400, 300});
    const auto shows = [&](std::string_view control) {
        return byControl(describeAtItsSize(h), control)->has(showing);
    };
    // Mute stands far below the window's bottom until the wheel brings it up.
    ASSERT_GT(drawn(h, "settings.mute").y, 600);
    EXPECT_FALSE(shows("settings.mute"));
    EXPECT_TRUE(shows("play.play") && shows("play.bots.1"));
    expectShowingFollowsTheScreen(h);
    ASSERT_TRUE(h.menus->scroll(40, 200, 150));
    expectShowingFollowsTheScreen(h);
    ASSERT_TRUE(h.menus->scroll(100000, 200, 150));
    ASSERT_LT(drawn(h, "settings.mute").maxY(), 300);
    EXPECT_TRUE(shows("settings.mute"));
    EXPECT_FALSE(shows("play.bots.1"));
    // PLAY keeps the focus it had from the start, and with it SHOWING, wherever the wheel put
    // it: a reader follows the focus.
    ASSERT_LT(drawn(h, "play.play").maxY(), 0);
    EXPECT_TRUE(h.menus->focused() == "play.play" && shows("play.play"));
    expectShowingFollowsTheScreen(h);
}

// The pause screen under five cards: what the wheel scrolls up under them is not in sight.
TEST(AccessibleTree, AScreenUnderTheCardsShowsOnlyBelowThem) {
    struct Row {
        const char* what;
        ViewSize window;
    };
    // Which controls stand where depends on the cards' and the screen's layout, so they are
    // found where they stand rather than named.
    for (const Row& row : {Row{"800 by 600", {800, 600}}, Row{"a shorter window", {800, 480}}}) {
        SCOPED_TRACE(row.what);
        MenuHarness h(row.window);
        ASSERT_TRUE(menus::testing_support::hostWithRequests(h, {"Ann", "Bo", "Cy", "Di", "Ed"}));
        h.app->pause();
        h.refresh();
        const float top = h.menus->layer("paused")->top;
        ASSERT_GT(top, 0);
        expectShowingFollowsTheScreen(h);
        const Element before = describeAtItsSize(h);
        const Element* shownTitle = byName(before, Role::label, "Paused");
        ASSERT_NE(shownTitle, nullptr);
        EXPECT_TRUE(shownTitle->has(showing));
        ASSERT_TRUE(h.menus->scroll(100000, 400, static_cast<float>(row.window.height) - 10));
        expectShowingFollowsTheScreen(h);
        const Element window = describeAtItsSize(h);
        const Element* cards = findElement(window, "layer:joinRequests");
        const Element* screen = findElement(window, "layer:paused");
        ASSERT_NE(cards, nullptr);
        ASSERT_NE(screen, nullptr);
        // Under a card: within the window, above the screen's own window, across a card.
        const auto underACard = [&](const menus::Rect& r) {
            bool acrossACard = false;
            for (const Element& card : cards->children) {
                acrossACard = acrossACard || (card.role == Role::notification &&
                                              showsIn(r, card.bounds) && showsIn(card.bounds, r));
            }
            return r.y >= 0 && r.maxY() < top && acrossACard;
        };
        const Element* title = byName(window, Role::label, "Paused");
        ASSERT_NE(title, nullptr);
        ASSERT_TRUE(underACard(title->bounds));
        EXPECT_FALSE(title->has(showing));
        // The first control but the focus that `where` finds, in reading order.
        const auto find = [](const Element& root, const auto& where) {
            const Element* found = nullptr;
            const std::function<void(const Element&)> look = [&](const Element& e) {
                if (found == nullptr && !e.control.empty() && !e.has(focused) && where(e.bounds)) {
                    found = &e;
                }
                for (const Element& child : e.children) look(child);
            };
            look(root);
            return found;
        };
        const Element* buried = find(*screen, underACard);
        ASSERT_NE(buried, nullptr) << "no control but the focus goes wholly under a card";
        EXPECT_FALSE(buried->has(showing)) << buried->control;
        // RESUME keeps the focus and with it SHOWING, wherever the wheel took it.
        const Element* resume = byControl(window, "pause.resume");
        ASSERT_LT(resume->bounds.maxY(), top);
        EXPECT_TRUE(resume->has(focused) && resume->has(showing));
        // Half in sight shows: the wheel turned back, a little at a time, until a control
        // stands across the cards' bottom.
        const auto across = [&](const menus::Rect& r) { return r.y < top && r.maxY() > top; };
        for (int turn = 0; turn < 200; ++turn) {
            const Element now = describeAtItsSize(h);
            if (const Element* partly = find(*findElement(now, "layer:paused"), across)) {
                EXPECT_TRUE(partly->has(showing)) << partly->control;
                break;
            }
            ASSERT_LT(turn, 199) << "no control came across the cards' bottom";
            ASSERT_TRUE(h.menus->scroll(-2, 400, static_cast<float>(row.window.height) - 10));
        }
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
