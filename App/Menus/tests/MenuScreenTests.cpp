#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "App/Menus/Kit/MenuStyle.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"
#include "TankSimulation/Text/PlayerName.hpp"
#include "WireframeRenderer/Text/Characters.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;
using Screen = AppModel::Screen;

DiscoveredSession match(std::string id, std::string name, std::int64_t players,
                        std::int64_t maxPlayers, std::uint8_t version = 2) {
    DiscoveredSession session;
    session.id = std::move(id);
    session.name = std::move(name);
    session.players = players;
    session.maxPlayers = maxPlayers;
    session.protocolVersion = version;
    session.endpoint = SessionEndpoint::memory("HOST");
    return session;
}

const Node& root(const MenuHarness& h, std::string_view layer = "menu") {
    const auto* found = h.menus->layer(layer);
    if (!found) throw std::runtime_error("no layer " + std::string(layer));
    return found->root;
}

TEST(MainMenu, ShowsTheTitleAndTheMessageOnlyWhileThereIsOne) {
    MenuHarness h;
    const auto plain = texts(root(h));
    EXPECT_EQ(plain.front(), "RUMBLEFIELD");
    EXPECT_EQ(plain[1], "PLAY");

    h.app->returnToMenu("The host closed the game");
    h.refresh();
    const Node* note = nullptr;
    forEachNode(root(h), [&](const Node& n) {
        if (n.text == "The host closed the game") note = &n;
    });
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->color, menuStyle().hudAlert);
    EXPECT_EQ(note->maxWidth, 420);

    h.app->returnToMenu(std::nullopt);
    h.refresh();
    EXPECT_FALSE(contains(texts(root(h)), "The host closed the game"));
}

TEST(MainMenu, ArrangesItsPanelsByTheWidthItHas) {
    struct Case {
        double width;
        NodeKind kind;
        std::vector<float> widths;
    };
    const Case cases[] = {
        {1280, NodeKind::hstack, {290, 350, 320}}, {1016, NodeKind::hstack, {290, 350, 320}},
        {1015, NodeKind::hstack, {222, 276, 254}}, {804, NodeKind::hstack, {222, 276, 254}},
        {803, NodeKind::vstack, {380, 380, 380}},  {420, NodeKind::vstack, {380, 380, 380}},
    };
    for (const Case& c : cases) {
        MenuHarness h({c.width, 800});
        const Node& panels = root(h).children[1];
        EXPECT_EQ(panels.kind, c.kind) << c.width;
        ASSERT_EQ(panels.children.size(), 3u);
        const char* order[] = {"play", "network", "settings"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(panels.children[i].id, order[i]);
            EXPECT_FLOAT_EQ(panels.children[i].frame.width, c.widths[i]) << c.width << " " << i;
        }
        // Nothing stands outside the window across.
        const auto& g = h.menus->layer("menu")->geometry;
        EXPECT_GE(g.toWindowX(panels.frame.x), 0) << c.width;
        EXPECT_LE(g.toWindowX(panels.frame.maxX()), c.width) << c.width;
    }
}

TEST(PlayPanel, SelectorsWriteTheSettingsAndTheNoteFollowsTheBotCount) {
    MenuHarness h;
    EXPECT_TRUE(h.click("play.arena.2"));
    EXPECT_EQ(h.app->settings().arenaSize(), ArenaSize::large);
    EXPECT_TRUE(h.click("play.difficulty.2"));
    EXPECT_EQ(h.app->settings().difficultyIndex(), 2);
    EXPECT_TRUE(h.click("play.bots.0"));
    EXPECT_EQ(h.app->settings().botCount(), 0);
    EXPECT_TRUE(contains(texts(root(h)), "Just you in the arena until someone joins"));
    EXPECT_TRUE(h.click("play.bots.3"));
    EXPECT_TRUE(contains(texts(root(h)), "Others on your network can join while you play"));
    EXPECT_EQ(h.store.integer("botCount"), 3);

    const auto arena = texts(*findNode(root(h), "play"));
    for (const char* label : {"SMALL", "MEDIUM", "LARGE", "EASY", "NORMAL", "HARD"}) {
        EXPECT_TRUE(contains(arena, label)) << label;
    }
    EXPECT_EQ(h.menus->control("play.difficulty.1")->accessibilityLabel, "Difficulty: Normal");
}

TEST(NetworkPanel, ListsMatchesWithTheirDetailAndJoinsOnlyThoseItCan) {
    MenuHarness h;
    h.browser->publish({match("a", "Old", 2, 10, 1), match("b", "New", 3, 10, 3),
                        match("c", "Full", 10, 10), match("d", "Open", 9, 10)});
    h.refresh();
    const std::vector<std::pair<std::string, std::string>> expected{
        {"a", "Different game version"},
        {"b", "Different game version"},
        {"c", "Full \u00B7 10 of 10 players"},
        {"d", "9 of 10 players"}};
    for (const auto& [id, detail] : expected) {
        const Node* row = findNode(root(h), "network.match." + id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_TRUE(contains(texts(*row), detail)) << id;
        EXPECT_EQ(h.menus->control("network.join." + id)->enabled, id == "d") << id;
    }
    EXPECT_FALSE(h.click("network.join.c"));
    EXPECT_EQ(h.app->screen(), Screen::menu);
    EXPECT_TRUE(h.click("network.join.d"));
    EXPECT_EQ(h.app->screen(), Screen::joining);
    EXPECT_TRUE(h.app->session().role().isClient());
    EXPECT_TRUE(contains(texts(root(h, "joining")), h.app->lobby().joinStatus()));
    EXPECT_NE(h.app->lobby().joinStatus().find("Open"), std::string::npos);
}

TEST(NetworkPanel, DeniedAccessShowsOnlyTheNoteEvenWithMatchesListed) {
    MenuHarness h;
    h.browser->publish({match("d", "Open", 1, 10)});
    h.browser->report(GameBrowserStatus::localNetworkDenied);
    h.refresh();
    EXPECT_EQ(findNode(root(h), "network.match.d"), nullptr);
    EXPECT_NE(h.menus->control("network.openSettings"), nullptr);
    EXPECT_TRUE(contains(texts(root(h)),
                         "Local Network access is off, so games nearby cannot "
                         "be found. Allow it in Settings."));
}

TEST(NetworkPanel, ScanningShowsItsHintAfterEightSecondsOfAnEmptyListEachTime) {
    MenuHarness h;
    const std::string hint = "Games on your network appear here.";
    h.browser->report(GameBrowserStatus::failed);
    h.refresh();
    EXPECT_TRUE(contains(texts(root(h)), "SCANNING"));
    h.now += 7.9;
    h.refresh();
    EXPECT_FALSE(contains(texts(root(h)), hint));
    h.now += 0.2;
    h.refresh();
    EXPECT_TRUE(contains(texts(root(h)), hint));

    // A match found and lost again starts the eight seconds over.
    h.browser->publish({match("d", "Open", 1, 10)});
    h.refresh();
    h.browser->publish({});
    h.now += 3;
    h.refresh();
    EXPECT_FALSE(contains(texts(root(h)), hint));
    h.now += 7.99;
    h.refresh();
    EXPECT_FALSE(contains(texts(root(h)), hint));
    h.now += 0.02;
    h.refresh();
    EXPECT_TRUE(contains(texts(root(h)), hint));
}

TEST(NetworkPanel, SharingOffGreysOutAutoAcceptAndTellsTheModelOnce) {
    MenuHarness h;
    h.store.set("autoAcceptPlayers", true);
    h.app->settings().setAutoAcceptPlayers(true);
    const auto revision = h.app->renderRevision();
    EXPECT_TRUE(h.click("network.share"));
    EXPECT_FALSE(h.app->settings().shareOnLocalNetwork());
    EXPECT_EQ(h.app->renderRevision(), revision + 1);
    const Node* autoAccept = h.menus->control("network.autoAccept");
    EXPECT_FALSE(autoAccept->enabled);
    EXPECT_TRUE(autoAccept->isOn);
    EXPECT_EQ(autoAccept->accessibilityValue, "On");
    EXPECT_FALSE(h.click("network.autoAccept"));
    EXPECT_TRUE(h.app->settings().autoAcceptPlayers());
}

TEST(NetworkPanel, TheNameFieldEditsThePlayerNameFromTheKeyboard) {
    MenuHarness h;
    const auto revision = h.app->renderRevision();
    EXPECT_TRUE(h.click("network.name"));
    EXPECT_EQ(h.menus->focused(), "network.name");
    h.menus->key(MenuKey::deleteBackward);
    h.menus->text("é!");
    h.menus->text("\x07");
    h.menus->text("\u202E");  // a reordering mark is no part of a name either
    EXPECT_EQ(h.app->settings().playerName(), "HOSé!");
    EXPECT_EQ(h.store.string("playerName"), "HOSé!");
    EXPECT_EQ(h.app->renderRevision(), revision);
    h.menus->text(std::string(100, 'x'));
    EXPECT_EQ(rf::text::graphemeCount(h.app->settings().playerName()), PlayerName::maxCharacters);
    // Arrows stay in the field, and so do Enter and Escape; Tab leaves it.
    h.menus->key(MenuKey::right);
    EXPECT_EQ(h.menus->focused(), "network.name");
    h.menus->key(MenuKey::activate);
    EXPECT_EQ(h.menus->focused(), "network.name");
    h.menus->key(MenuKey::back);
    EXPECT_EQ(h.menus->focused(), "network.name");
    h.menus->key(MenuKey::next);
    EXPECT_EQ(h.menus->focused(), "network.share");
}

TEST(SettingsPanel, EveryControlWritesItsSettingAndTellsTheModelOncePerChange) {
    MenuHarness h;
    struct Case {
        const char* control;
        std::function<bool(const GameSettings&)> stored;
    };
    using S = GameSettings::Sensitivity;
    const Case cases[] = {
        {"settings.driving.1", [](auto& s) { return s.drivingMode() == DrivingMode::tank; }},
        {"settings.mouse.3", [](auto& s) { return s.mouseSensitivity() == S::veryHigh; }},
        {"settings.controller.0", [](auto& s) { return s.stickSensitivity() == S::low; }},
        {"settings.mute", [](auto& s) { return s.isMuted(); }},
        {"settings.performance", [](auto& s) { return s.showPerformance(); }},
    };
    for (const Case& c : cases) {
        const auto revision = h.app->renderRevision();
        EXPECT_TRUE(h.click(c.control)) << c.control;
        EXPECT_TRUE(c.stored(h.app->settings())) << c.control;
        EXPECT_EQ(h.app->renderRevision(), revision + 1) << c.control;
        // The same choice again changes nothing and tells nobody.
        if (std::string_view(c.control).find('.', 9) != std::string_view::npos) {
            EXPECT_TRUE(h.click(c.control));
            EXPECT_EQ(h.app->renderRevision(), revision + 1) << c.control;
        }
    }
    EXPECT_EQ(h.store.string("drivingMode"), "tank");
    EXPECT_TRUE(h.app->session().showPerformance);
    EXPECT_EQ(h.menus->control("settings.mouse.3")->accessibilityLabel, "Mouse: Max");

    // A setting without a control here still counts while the panel shows.
    const auto revision = h.app->renderRevision();
    h.app->settings().setTouchSensitivity(S::high);
    EXPECT_EQ(h.app->renderRevision(), revision + 1);
}

TEST(SettingsPanel, TheMainMenuPanelOpensTheSheetThatAResizeKeepsAndTheCompactOneHasNoButton) {
    MenuHarness h;
    const Node* panel = findNode(root(h), "settings");
    EXPECT_EQ(panel->children.front().children.size(), 7u);
    EXPECT_EQ(panel->children.front().children.back().id, "settings.services");
    EXPECT_EQ(h.menus->control("settings.services")->accessibilityLabel, "Account & Support");

    // Opened from a small window scrolled down to the button.
    h.size = {420, 400};
    h.refresh();
    h.menus->scroll(10000, 210, 200);
    h.refresh();
    const float scrolled = h.menus->layer("menu")->geometry.originY;
    EXPECT_LT(scrolled, -500);
    EXPECT_TRUE(h.click("settings.services"));
    ASSERT_NE(h.menus->layer("sheet"), nullptr);
    // The menu under the sheet stays where it was.
    EXPECT_EQ(h.menus->layer("menu")->geometry.originY, scrolled);
    // The sheet is modal: the menu under it takes no clicks.
    EXPECT_FALSE(h.click("play.play"));
    h.size = {640, 480};
    h.refresh();
    EXPECT_NE(h.menus->layer("sheet"), nullptr);
    EXPECT_TRUE(h.menus->key(MenuKey::back));
    h.refresh();
    EXPECT_EQ(h.menus->layer("sheet"), nullptr);
    EXPECT_EQ(h.app->screen(), Screen::menu);

    h.app->play();
    h.app->pause();
    h.refresh();
    const Node* compact = findNode(root(h, "paused"), "pauseSettings");
    ASSERT_NE(compact, nullptr);
    EXPECT_EQ(compact->children.front().children.size(), 6u);
    EXPECT_EQ(h.menus->control("settings.services"), nullptr);
}

TEST(Navigation, KeysAndTheControllerWalkTheEnabledControlsAndActivateTheFocusedOne) {
    MenuHarness h;
    h.app->settings().setShareOnLocalNetwork(false);
    h.app->settings().setArenaSize(ArenaSize::medium);
    h.refresh();
    // PLAY has the focus when the menu opens.
    EXPECT_EQ(h.menus->focused(), "play.play");
    std::vector<std::string> walked;
    for (int i = 0; i < 40; ++i) {
        h.menus->key(MenuKey::next);
        walked.push_back(*h.menus->focused());
        if (walked.back() == "play.play") break;
    }
    // Reading order, without the disabled auto-accept switch; each selector is one stop,
    // entered at its selected option; round from the last to the first and back to PLAY.
    EXPECT_EQ(walked, (std::vector<std::string>{
                          "network.name", "network.share", "settings.driving.0", "settings.mouse.1",
                          "settings.controller.1", "settings.mute", "settings.performance",
                          "settings.services", "play.arena.1", "play.bots.2", "play.difficulty.1",
                          "play.play"}));
    // Up goes back to the stop before PLAY.
    h.menus->key(MenuKey::up);
    EXPECT_EQ(h.menus->focused(), "play.difficulty.1");

    // To PLAY and press it.
    ASSERT_TRUE(focusWith(*h.menus, "play.play", MenuKey::down));
    EXPECT_TRUE(h.menus->key(MenuKey::activate));
    EXPECT_EQ(h.app->screen(), Screen::playing);
}

// The revision a reader follows moves with what it sees, however it changed: a click that only
// moves the focus into a field (at the offset where its caret stands) and an assistive
// technology's action on a field move it; the pointer's moves, which a reader does not see, and
// a second look at the same menus leave it.
TEST(Navigation, TheRevisionMovesWithTheFocusAndOnlyWithWhatAReaderSees) {
    MenuHarness h;
    const Node* name = h.menus->control("network.name");
    ASSERT_NE(name, nullptr);
    const auto* layer = h.layerOf("network.name");
    const float x = layer->geometry.toWindowX(name->frame.x + 4);
    const float y = layer->geometry.toWindowY(name->frame.y + name->frame.height / 2);
    h.menus->pointerDown(x, y);
    h.menus->pointerUp(x, y);
    ASSERT_EQ(h.menus->focused(), "network.name");
    h.menus->key(MenuKey::next);
    ASSERT_EQ(h.menus->focused(), "network.share");
    std::uint64_t revision = h.menus->revision();
    const auto moved = [&] {
        const std::uint64_t now = h.menus->revision();
        return std::exchange(revision, now) != now;
    };
    EXPECT_FALSE(moved()) << "looked at again";
    h.menus->pointerMoved(x, y);
    h.menus->pointerMoved(x + 1, y);
    EXPECT_FALSE(moved()) << "the pointer moved over the field";
    // Where the caret stood: the field's press changes nothing in it.
    h.menus->pointerDown(x, y);
    EXPECT_EQ(h.menus->focused(), "network.name");
    EXPECT_TRUE(moved()) << "the click moved the focus into the field";
    h.menus->pointerUp(x, y);
    EXPECT_FALSE(moved()) << "the release changed nothing";
    h.menus->key(MenuKey::next);
    EXPECT_TRUE(moved()) << "Tab";
    ASSERT_TRUE(h.menus->perform("network.name"));
    EXPECT_EQ(h.menus->focused(), "network.name");
    EXPECT_TRUE(moved()) << "an assistive technology's action on the field";
}

// Tab and Shift+Tab, Up and Down move between controls, a selector counting as one and entered
// at its selected option; Left and Right in a selector choose the option beside and stop at
// either end, as in a GTK radio group; on a button they move on as Tab and Shift+Tab do.
TEST(Navigation, ASelectorIsOneStopWhoseArrowsChooseLikeARadioGroup) {
    struct Case {
        const char* what;
        const char* focusedBefore;
        std::int64_t botsBefore;
        std::int64_t difficultyBefore;
        MenuKey key;
        const char* focusedAfter;
        std::int64_t botsAfter;
    };
    const Case cases[] = {
        {"Tab enters at the selected option", "play.arena.0", 2, 1, MenuKey::next, "play.bots.2",
         2},
        {"Shift+Tab enters there too", "play.difficulty.1", 1, 1, MenuKey::previous, "play.bots.1",
         1},
        {"Down enters there too", "play.arena.0", 3, 1, MenuKey::down, "play.bots.3", 3},
        {"Up enters there too", "play.difficulty.1", 0, 1, MenuKey::up, "play.bots.0", 0},
        {"Tab enters at the first option while none is selected", "play.bots.2", 2, 7,
         MenuKey::next, "play.difficulty.0", 2},
        {"Right chooses the next option", "play.bots.2", 2, 1, MenuKey::right, "play.bots.3", 3},
        {"Left chooses the option before", "play.bots.2", 2, 1, MenuKey::left, "play.bots.1", 1},
        {"Right on the last stays there", "play.bots.3", 3, 1, MenuKey::right, "play.bots.3", 3},
        {"Left on the first stays there", "play.bots.0", 0, 1, MenuKey::left, "play.bots.0", 0},
        {"Tab leaves the selector whole", "play.bots.0", 0, 1, MenuKey::next, "play.difficulty.1",
         0},
        {"Shift+Tab leaves it whole", "play.bots.3", 3, 1, MenuKey::previous, "play.arena.0", 3},
        {"Down leaves it", "play.bots.1", 1, 2, MenuKey::down, "play.difficulty.2", 1},
        {"Up leaves it", "play.bots.1", 1, 1, MenuKey::up, "play.arena.0", 1},
        {"Left on a button goes to the stop before", "play.play", 2, 0, MenuKey::left,
         "play.difficulty.0", 2},
        {"Right on a button goes to the stop after", "play.play", 2, 1, MenuKey::right,
         "network.name", 2},
        {"Right on a switch enters the selector after, choosing nothing", "network.autoAccept", 2,
         1, MenuKey::right, "settings.driving.0", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuHarness h;
        h.app->settings().setBotCount(c.botsBefore);
        h.app->settings().setDifficultyIndex(c.difficultyBefore);
        h.refresh();
        ASSERT_TRUE(focusWith(*h.menus, c.focusedBefore));
        const auto driving = h.app->settings().drivingMode();
        const auto difficulty = h.app->settings().difficultyIndex();
        EXPECT_TRUE(h.menus->key(c.key));
        h.refresh();
        EXPECT_EQ(h.menus->focused(), c.focusedAfter);
        EXPECT_EQ(h.app->settings().botCount(), c.botsAfter);
        // What the arrows choose is only the focused selector's.
        EXPECT_EQ(h.app->settings().drivingMode(), driving);
        EXPECT_EQ(h.app->settings().difficultyIndex(), difficulty);
        EXPECT_EQ(h.app->screen(), Screen::menu);
    }
}

TEST(Navigation, ArrowsInASelectorTellTheModelOncePerChoiceAndTheMouseStillChooses) {
    MenuHarness h;
    ASSERT_TRUE(focusWith(*h.menus, "settings.mouse.1"));
    auto revision = h.app->renderRevision();
    h.menus->key(MenuKey::right);
    EXPECT_EQ(h.app->settings().mouseSensitivity(), GameSettings::Sensitivity::high);
    EXPECT_EQ(h.app->renderRevision(), revision + 1);
    EXPECT_EQ(h.menus->control("settings.mouse.2")->accessibilityLabel, "Mouse: High");
    EXPECT_TRUE(h.menus->control("settings.mouse.2")->selected);
    // A click chooses and takes the focus as before.
    EXPECT_TRUE(h.click("settings.mouse.0"));
    EXPECT_EQ(h.app->settings().mouseSensitivity(), GameSettings::Sensitivity::low);
    EXPECT_EQ(h.menus->focused(), "settings.mouse.0");
    // At the end the arrow chooses nothing and tells nobody.
    revision = h.app->renderRevision();
    h.menus->key(MenuKey::left);
    EXPECT_EQ(h.app->settings().mouseSensitivity(), GameSettings::Sensitivity::low);
    EXPECT_EQ(h.menus->focused(), "settings.mouse.0");
    EXPECT_EQ(h.app->renderRevision(), revision);
    h.menus->key(MenuKey::right);
    EXPECT_EQ(h.app->settings().mouseSensitivity(), GameSettings::Sensitivity::normal);
    EXPECT_EQ(h.app->renderRevision(), revision + 1);
}

// After a click outside the name field nothing has the focus: the first backward move goes to
// the last stop, the first forward move to the first.
TEST(Navigation, WithNothingFocusedBackwardStartsAtTheLastStopAndForwardAtTheFirst) {
    const std::pair<MenuKey, const char*> cases[] = {
        {MenuKey::up, "settings.services"},
        {MenuKey::previous, "settings.services"},
        {MenuKey::down, "play.arena.0"},
        {MenuKey::next, "play.arena.0"},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(expected);
        MenuHarness h;
        ASSERT_TRUE(h.click("network.name"));
        EXPECT_EQ(h.menus->focused(), "network.name");
        h.menus->pointerDown(2, 2);
        h.menus->pointerUp(2, 2);
        h.refresh();
        ASSERT_EQ(h.menus->focused(), std::nullopt);
        EXPECT_TRUE(h.menus->key(key));
        EXPECT_EQ(h.menus->focused(), expected);
    }
}

// A sheet of buttons much taller than the window, so that it scrolls.
class TallSheet final : public MenuSheet {
public:
    std::vector<Layer> layers() override {
        std::vector<Node> buttons;
        for (int i = 0; i < 12; ++i) {
            buttons.push_back(
                wireButton("tall." + std::to_string(i), "BUTTON", false, false, true, [] {}));
        }
        return {{"sheet", vstack(12, Align::leading, std::move(buttons)), 400, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }
};

// The layers that scroll, each in a window too short for it.
struct ScrollingLayer {
    const char* what;
    ViewSize window;
    std::function<void(MenuHarness&)> show;
    std::string_view layer;  // the layer that scrolls
};
std::vector<ScrollingLayer> scrollingLayers() {
    return {
        {"a tall sheet",
         {640, 300},
         [](MenuHarness& h) {
             h.menus->setSheetMaker(
                 [](AppModel&, std::function<void()>) { return std::make_unique<TallSheet>(); });
             h.refresh();
             ASSERT_TRUE(h.click("settings.services"));
         },
         "sheet"},
        {"the main menu in a short window", {640, 300}, [](MenuHarness&) {}, "menu"},
        {"the pause screen under five cards",
         {800, 480},
         [](MenuHarness& h) {
             ASSERT_TRUE(hostWithRequests(h, {"Ann", "Bo", "Cy", "Di", "Ed"}));
             h.app->pause();
             h.refresh();
         },
         "paused"},
    };
}

// Wherever the focus goes by the keyboard, a screen or a sheet that scrolls shows the focused
// control in its window: the whole window, or the space below the join requests' cards.
TEST(Navigation, FocusWalkingUpAScrollingScreenScrollsEachFocusedControlIntoItsWindow) {
    for (const auto& row : scrollingLayers()) {
        SCOPED_TRACE(row.what);
        MenuHarness h(row.window);
        row.show(h);
        const auto* scrolling = h.menus->layer(row.layer);
        ASSERT_NE(scrolling, nullptr);
        ASSERT_GT(scrolling->geometry.maxScroll, 0);
        const std::string start = h.menus->focused().value_or("");
        ASSERT_FALSE(start.empty());
        // Up from the control it opens on, round every stop to it again.
        for (int i = 0; i < 60; ++i) {
            h.menus->key(MenuKey::up);
            const std::string focused = h.menus->focused().value_or("");
            const auto* layer = h.menus->layer(row.layer);
            if (const Node* node = findNode(layer->root, focused)) {
                const Rect shown = layer->geometry.toWindow(node->frame);
                EXPECT_GE(shown.y, layer->top) << focused;
                EXPECT_LE(shown.maxY(), static_cast<float>(h.size.height)) << focused;
            }
            if (focused == start) break;
        }
        EXPECT_EQ(h.menus->focused(), start);
    }
}

// A control the keyboard's focus scrolls into sight comes 8 points inside the edge of the window
// it came in past, so that its outline and the glow of a lit control show too: up and down
// round every stop, wherever the scroll is not held at an end of its range.
TEST(Navigation, AFocusedControlScrolledIntoSightKeepsEightPointsFromTheEdge) {
    constexpr float margin = 8;
    for (const auto& row : scrollingLayers()) {
        SCOPED_TRACE(row.what);
        MenuHarness h(row.window);
        row.show(h);
        const auto layer = [&] { return h.menus->layer(row.layer); };
        ASSERT_GT(layer()->geometry.maxScroll, 0);
        // The scroll's two ends, where the layer stands at its top and at its bottom.
        const float below = (layer()->top + static_cast<float>(row.window.height)) / 2;
        const float x = static_cast<float>(row.window.width) / 2;
        h.menus->scroll(-100000, x, below);
        const float atTop = layer()->geometry.originY;
        h.menus->scroll(100000, x, below);
        const float atBottom = layer()->geometry.originY;
        ASSERT_LT(atBottom, atTop);
        int scrolledTo = 0;
        for (const MenuKey key : {MenuKey::up, MenuKey::down}) {
            const std::string start = h.menus->focused().value_or("");
            for (int i = 0; i < 60; ++i) {
                const float before = layer()->geometry.originY;
                h.menus->key(key);
                const float after = layer()->geometry.originY;
                const std::string focused = h.menus->focused().value_or("");
                if (focused == start) break;
                const Node* node = findNode(layer()->root, focused);
                if (node == nullptr || after == before || after == atTop || after == atBottom) {
                    continue;
                }
                SCOPED_TRACE(focused);
                const Rect shown = layer()->geometry.toWindow(node->frame);
                if (after > before) {
                    EXPECT_NEAR(shown.y - layer()->top, margin, 0.01f);
                } else {
                    EXPECT_NEAR(static_cast<float>(row.window.height) - shown.maxY(), margin,
                                0.01f);
                }
                ++scrolledTo;
            }
        }
        EXPECT_GT(scrolledTo, 0) << "no control was scrolled into sight";
    }
}

// A layer scrolled to its end in a window laid out again where it fits whole, then shrunk
// back, shows from its top: its scroll follows each new layout, so no wheel turn is lost
// past an end it no longer has.
TEST(Navigation, AScrolledLayerThatFitsAWindowGrownForItShowsFromItsTopWhenShrunkBack) {
    for (const auto& row : scrollingLayers()) {
        SCOPED_TRACE(row.what);
        MenuHarness h(row.window);
        row.show(h);
        const auto origin = [&] { return h.menus->layer(row.layer)->geometry.originY; };
        const float atTop = origin();
        const auto* scrolling = h.menus->layer(row.layer);
        ASSERT_GT(scrolling->geometry.maxScroll, 0);
        const float below = (scrolling->top + static_cast<float>(row.window.height)) / 2;
        EXPECT_TRUE(h.menus->scroll(100000, static_cast<float>(row.window.width) / 2, below));
        ASSERT_LT(origin(), atTop) << "not scrolled";
        h.size = {row.window.width, 4000};
        h.refresh();
        ASSERT_EQ(h.menus->layer(row.layer)->geometry.maxScroll, 0) << "does not fit whole";
        h.size = row.window;
        h.refresh();
        EXPECT_FLOAT_EQ(origin(), atTop);
    }
}

TEST(Navigation, ControlsLightUpAndDimOverAnEighthOfASecond) {
    // Nothing eases before a control changes, also in the first moments of the menus' clock.
    {
        MenuHarness first;
        first.now = 0.01;
        first.refresh();
        EXPECT_FALSE(first.menus->isEasing("play.play"));
        EXPECT_FALSE(first.menus->isEasing("network.name"));
    }
    MenuHarness h;
    // The focus PLAY has from the start lights it only once the keyboard is used.
    EXPECT_EQ(h.menus->lit("play.play"), 0);
    h.menus->key(MenuKey::next);
    EXPECT_EQ(h.menus->focused(), "network.name");
    EXPECT_EQ(h.menus->lit("network.name"), 0);
    EXPECT_DOUBLE_EQ(*h.menus->nextChange(), 1.0 / 60);
    h.now += 0.06;
    h.refresh();
    EXPECT_NEAR(h.menus->lit("network.name"), 0.75f, 1e-4f);
    h.now += 0.06;
    h.refresh();
    EXPECT_EQ(h.menus->lit("network.name"), 1);
    // Leaving focus dims the first and lights the next.
    h.menus->key(MenuKey::next);
    h.now += 0.12;
    h.refresh();
    EXPECT_EQ(h.menus->lit("network.name"), 0);
    EXPECT_EQ(h.menus->lit("network.share"), 1);

    // Turned back half way, a control eases from where it stood, never from dark or lit, and
    // the menus ask for the next frame until every control stands still.
    h.now += 1;
    h.refresh();
    h.menus->key(MenuKey::previous);
    h.now += 0.06;
    h.refresh();
    EXPECT_NEAR(h.menus->lit("network.name"), 0.75f, 1e-4f);
    EXPECT_NEAR(h.menus->lit("network.share"), 0.25f, 1e-4f);
    EXPECT_DOUBLE_EQ(*h.menus->nextChange(), 1.0 / 60);
    h.menus->key(MenuKey::next);
    EXPECT_NEAR(h.menus->lit("network.name"), 0.75f, 1e-4f);
    EXPECT_NEAR(h.menus->lit("network.share"), 0.25f, 1e-4f);
    h.now += 0.06;
    h.refresh();
    EXPECT_NEAR(h.menus->lit("network.name"), 0.75f - 0.75f * 0.75f, 1e-4f);
    EXPECT_NEAR(h.menus->lit("network.share"), 0.25f + 0.75f * 0.75f, 1e-4f);
    EXPECT_DOUBLE_EQ(*h.menus->nextChange(), 1.0 / 60);
    h.now += 0.07;
    h.refresh();
    EXPECT_EQ(h.menus->lit("network.name"), 0);
    EXPECT_EQ(h.menus->lit("network.share"), 1);
    EXPECT_NE(h.menus->nextChange(), std::optional<double>(1.0 / 60)) << "nothing eases now";
}

TEST(Navigation, EveryScreenOpensOnItsDefaultAndASheetGivesTheFocusBack) {
    MenuHarness h;
    h.app->settings().setBotCount(1);
    h.refresh();
    EXPECT_EQ(h.menus->focused(), "play.play");
    // The sheet opens on its first control, and closing it returns to the button that opened
    // it, by the keyboard or by the pointer.
    ASSERT_TRUE(focusWith(*h.menus, "settings.services"));
    h.menus->key(MenuKey::activate);
    ASSERT_NE(h.menus->layer("sheet"), nullptr);
    const auto sheetControls = controlIDs(h.menus->layer("sheet")->root);
    ASSERT_FALSE(sheetControls.empty());
    EXPECT_EQ(h.menus->focused(), sheetControls.front());
    h.menus->key(MenuKey::back);
    EXPECT_EQ(h.menus->layer("sheet"), nullptr);
    EXPECT_EQ(h.menus->focused(), "settings.services");
    h.menus->key(MenuKey::next);
    ASSERT_TRUE(h.click("settings.services"));
    h.menus->key(MenuKey::back);
    EXPECT_EQ(h.menus->focused(), "settings.services");

    // A match has the keyboard; pause and round over open on their first buttons.
    ASSERT_TRUE(h.click("play.play"));
    EXPECT_EQ(h.menus->focused(), std::nullopt);
    h.app->pause();
    h.refresh();
    EXPECT_EQ(h.menus->focused(), "pause.resume");
    h.menus->key(MenuKey::next);
    h.app->resume();
    h.refresh();
    h.app->pause();
    h.refresh();
    EXPECT_EQ(h.menus->focused(), "pause.resume");
    // A join request over the pause screen leaves the focus where it is.
    h.addPeer("Ann");
    ASSERT_TRUE(h.runUntil([&] { return !h.app->lobby().joinRequests().empty(); }));
    EXPECT_EQ(h.menus->focused(), "pause.resume");
}

TEST(Flows, StartAMatchPauseResumeRestartAndQuit) {
    MenuHarness h;
    h.app->settings().setShareOnLocalNetwork(false);
    EXPECT_TRUE(h.click("play.play"));
    EXPECT_EQ(h.app->screen(), Screen::playing);
    EXPECT_FALSE(h.menus->isShowing());
    h.runFrames(3);

    h.app->pause();
    h.refresh();
    const auto paused = texts(root(h, "paused"));
    EXPECT_EQ(paused[0], "PAUSED");
    for (const char* caption : {"RESUME", "RESTART", "MAIN MENU"}) {
        EXPECT_TRUE(contains(paused, caption)) << caption;
    }
    EXPECT_FALSE(contains(paused, "The game continues for the others"));
    // Mute while paused reaches the match at once.
    EXPECT_TRUE(h.click("pauseSettings.mute"));
    EXPECT_TRUE(h.fixture->audio->muted);

    EXPECT_TRUE(h.click("pause.resume"));
    EXPECT_EQ(h.app->screen(), Screen::playing);
    EXPECT_FALSE(h.app->session().isPaused());

    h.app->pause();
    EXPECT_TRUE(h.click("pause.again"));
    EXPECT_EQ(h.app->screen(), Screen::playing);

    h.app->pause();
    EXPECT_TRUE(h.click("pause.exit"));
    EXPECT_EQ(h.app->screen(), Screen::menu);
    EXPECT_FALSE(h.app->session().hasMatch());
    EXPECT_EQ(h.app->menuMessage(), std::nullopt);
}

TEST(Flows, ARoundEndsShowsTheScoreboardAndPlaysAgain) {
    MenuHarness h;
    GameSession::Config config = botMatch(2);
    config.rules.killTarget = 0;
    config.rules.timeLimit = 0.5f;
    h.app->startMatch(config);
    ASSERT_TRUE(h.runUntil([&] { return h.app->screen() == Screen::roundOver; }));
    const Node& board = root(h, "roundOver");
    const auto shown = texts(board);
    const std::string result = shown.front();
    EXPECT_TRUE(result == "DRAW" || result == "YOU WIN" || result == "YOU LOSE") << result;
    if (!h.app->winner()) {
        EXPECT_EQ(board.children.front().children.front().color, menuStyle().hud);
    }
    // One row per result, in the model's order, in team colours.
    std::vector<std::string> rows;
    forEachNode(board, [&](const Node& n) {
        if (n.id.rfind("score.", 0) == 0) rows.push_back(n.id);
    });
    ASSERT_EQ(rows.size(), h.app->results().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ScoreEntry& entry = h.app->results()[i];
        EXPECT_EQ(rows[i], "score." + std::to_string(entry.id.rawValue));
        const Node* row = findNode(board, rows[i]);
        EXPECT_EQ(row->children[0].color, menuStyle().teamColor(entry.team));
        EXPECT_EQ(row->children[1].text, StrokeTypeface::sanitize(h.app->displayName(entry.id)));
    }
    EXPECT_TRUE(contains(shown, "YOU"));
    EXPECT_TRUE(contains(shown, "MAIN MENU"));
    EXPECT_TRUE(h.click("roundOver.again"));
    EXPECT_EQ(h.app->screen(), Screen::playing);
}

TEST(Flows, HostAcceptsAndDeclinesJoinRequestsFromTheirCards) {
    MenuHarness h;
    h.app->settings().setBotCount(1);
    EXPECT_TRUE(h.click("play.play"));
    ASSERT_TRUE(h.app->session().role().isHosting());
    h.addPeer("Ann");
    h.addPeer("B\u00F6b\u2603");
    ASSERT_TRUE(h.runUntil([&] { return h.app->lobby().joinRequests().size() == 2; }));
    const Node& cards = root(h, "joinRequests");
    ASSERT_EQ(cards.children.size(), 2u);
    EXPECT_EQ(texts(cards.children[0]),
              (std::vector<std::string>{"ANN", "wants to join", "ACCEPT", "DECLINE"}));
    EXPECT_EQ(texts(cards.children[1]).front(), "BOB-");
    const auto first = h.app->lobby().joinRequests()[0].id;
    const auto second = h.app->lobby().joinRequests()[1].id;

    EXPECT_TRUE(h.click("requests." + std::to_string(first) + ".accept"));
    ASSERT_TRUE(h.runUntil([&] { return h.app->lobby().joinRequests().size() == 1; }));
    EXPECT_EQ(h.app->lobby().joinRequests()[0].id, second);
    ASSERT_TRUE(h.runUntil([&] { return h.app->session().role().host()->hasJoinedClients(); }));

    // A joined player changes the pause screen's words.
    h.app->pause();
    h.refresh();
    const auto paused = texts(root(h, "paused"));
    for (const char* caption : {"The game continues for the others", "NEW ROUND", "END GAME"}) {
        EXPECT_TRUE(contains(paused, caption)) << caption;
    }
    EXPECT_TRUE(h.click("requests." + std::to_string(second) + ".decline"));
    ASSERT_TRUE(h.runUntil([&] { return h.app->lobby().joinRequests().empty(); }));
    EXPECT_EQ(h.menus->layer("joinRequests"), nullptr);
    EXPECT_TRUE(h.click("pause.exit"));
    EXPECT_EQ(h.app->screen(), Screen::menu);
    EXPECT_FALSE(h.app->session().role().isHosting());
}

// A card too wide for the window cuts the joining player's name first, down to the width of
// "wants to join" under it, and only then shrinks as a whole.
TEST(Flows, TheWidestNameGivesWayBeforeItsCardShrinks) {
    const struct {
        const char* why;
        double width;
        bool nameCut;
        bool shrunk;
    } rows[] = {
        {"room for the whole name", 1280, false, false},
        {"the name gives way first", 480, true, false},
        {"the name as narrow as its note: then the card shrinks", 300, true, true},
    };
    MenuHarness h;
    const std::string widest(PlayerName::maxCharacters, 'W');
    ASSERT_TRUE(hostWithRequests(h, {widest.c_str()}));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        h.size = {row.width, 800};
        h.refresh();
        const auto* cards = h.menus->layer("joinRequests");
        ASSERT_NE(cards, nullptr);
        EXPECT_EQ(cards->geometry.scale < 1, row.shrunk);
        const Node& column = cards->root.children.front().children.front().children.front();
        const Node& name = column.children.front();
        const Node& note = column.children.back();
        const auto whole = static_cast<float>(StrokeTypeface::width(widest, 12));
        EXPECT_EQ(name.frame.width < whole - 0.01f, row.nameCut);
        EXPECT_EQ(note.lines.size(), 1u);
        EXPECT_GE(name.frame.width, note.frame.width - 0.01f);
    }
}

// In a window smaller than the game asks for, the cards shrink and the pause screen under
// them starts where they end on the screen, inside the window.
TEST(Flows, APauseScreenUnderShrunkCardsStartsWhereTheyEnd) {
    MenuHarness h({400, 300});
    ASSERT_TRUE(hostWithRequests(h, {"Ann", "Bo", "Cy", "Di", "Ed"}));
    h.app->pause();
    h.refresh();
    const auto* cards = h.menus->layer("joinRequests");
    const auto* paused = h.menus->layer("paused");
    ASSERT_NE(cards, nullptr);
    ASSERT_NE(paused, nullptr);
    EXPECT_LT(cards->geometry.scale, 1);
    const float cardsEnd =
        cards->geometry.toWindowY(static_cast<float>(cards->geometry.content.height));
    EXPECT_LE(cardsEnd, 300);
    EXPECT_GE(paused->geometry.originY, cardsEnd);
    EXPECT_LT(paused->geometry.originY, 300);
}

// The hint over a match keeps to the space below what lies over it (the cards), 8 points clear
// of its top and of the window's edges and in its middle: whole, its note wrapped to the width
// it has, else its title alone, else not at all.
TEST(TakeControlHint, KeepsToTheSpaceBelowTheTopWholeOrNotAtAll) {
    // With the estimate: the note is 555.72 points on one line, the title 290, the panel 40
    // more.
    const struct {
        const char* why;
        ViewSize size;
        float top;
        std::optional<float> panelTop;  // in window points, y down
        float panelWidth;
        float panelHeight;
        std::size_t texts;
        std::size_t noteLines;
    } rows[] = {
        {"nothing above: the middle of the window", {1280, 800}, 0, 400 - 40, 595.72f, 80, 2, 1},
        {"five cards above", {1280, 800}, 371, 379 + (413 - 80) / 2.0f, 595.72f, 80, 2, 1},
        {"the room the cards leave is just tall enough",
         {800, 600},
         600 - joinRequestsRoomBelow,
         512,
         595.72f,
         80,
         2,
         1},
        {"a point too short for the whole hint: its title", {800, 600}, 505, 525, 330, 55, 1, 0},
        {"a space shorter than the title: it gives way", {800, 600}, 530, std::nullopt, 0, 0, 0, 0},
        {"narrower than the note: it wraps and grows", {480, 600}, 0, 252.5f, 456.64f, 95, 2, 2},
        {"its wrapped note would not fit: its title", {480, 600}, 504, 524.5f, 330, 55, 1, 0},
        {"too narrow for the title: it gives way", {340, 480}, 0, std::nullopt, 0, 0, 0, 0},
    };
    EstimatedTextMeasure measure;
    TakeControlHint hint(measure);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ScreenGeometry geometry;
        const Node* shown = hint.place(row.size, row.top, geometry);
        ASSERT_EQ(shown != nullptr, row.panelTop.has_value());
        if (shown == nullptr) continue;
        const Rect panel = geometry.toWindow(shown->frame);
        EXPECT_FLOAT_EQ(panel.y, *row.panelTop);
        EXPECT_NEAR(panel.width, row.panelWidth, 1e-3f);
        EXPECT_FLOAT_EQ(panel.height, row.panelHeight);
        EXPECT_FLOAT_EQ(panel.x + panel.width / 2, static_cast<float>(row.size.width) / 2);
        EXPECT_GE(panel.x, 8);
        const auto shownTexts = texts(*shown);
        ASSERT_EQ(shownTexts.size(), row.texts);
        EXPECT_EQ(shownTexts[0], "CLICK TO TAKE CONTROL");
        if (row.texts == 2) {
            EXPECT_EQ(shownTexts[1],
                      "W A S D move where you look \u00b7 mouse aims \u00b7 click or space fires "
                      "\u00b7 Esc pauses");
            const Node& note = shown->children.front().children.back();
            EXPECT_EQ(note.kind, NodeKind::note);
            EXPECT_EQ(note.lines.size(), row.noteLines);
            EXPECT_EQ(note.color, menuStyle().hudDim);
        }
    }
}

// The hint's texts are the game's own: laid out once for the width the window offers them,
// not on every frame, and again only for another width; not at all where there is no room for
// them.
TEST(TakeControlHint, MeasuresItsTextsOnceForAWidth) {
    const struct {
        const char* why;
        ViewSize size;
        float top;
        bool shown;
        bool measured;
    } rows[] = {
        {"first shown", {1280, 800}, 0, true, true},
        {"the next frame", {1280, 800}, 0, true, false},
        {"cards above it now", {1280, 800}, 371, true, false},
        {"a shorter window as wide", {1280, 600}, 0, true, false},
        {"cards down to the bottom of a narrower window: no room at all",
         {900, 600},
         600,
         false,
         false},
        {"a narrower window", {900, 600}, 0, true, true},
    };
    CountingMeasure measure;
    TakeControlHint hint(measure);
    for (const auto& row : rows) {
        const int before = measure.widths;
        ScreenGeometry geometry;
        EXPECT_EQ(hint.place(row.size, row.top, geometry) != nullptr, row.shown) << row.why;
        EXPECT_EQ(measure.widths > before, row.measured) << row.why;
    }
}

// A screen reader reads the hint as the arena's description: its words, with commas where the
// picture has dots.
TEST(TakeControlHint, ReadsAsItsWords) {
    EXPECT_EQ(TakeControlHint::description(),
              "Click to take control: W A S D move where you look, mouse aims, click or space "
              "fires, Esc pauses");
}

// While a match plays with the pointer free and no controller, the hint shows under the cards;
// it is none of the layers that take input.
TEST(TakeControlHint, ShowsWhilePlayingWithThePointerFreeUnderTheCards) {
    MenuHarness h;
    h.app->settings().setBotCount(1);
    EXPECT_FALSE(h.menus->hintLayer());
    ASSERT_TRUE(h.click("play.play"));
    ASSERT_NE(h.menus->hintLayer(), nullptr);
    EXPECT_FALSE(h.menus->isShowing());
    EXPECT_FALSE(h.menus->key(MenuKey::next));
    h.addPeer("Ann");
    ASSERT_TRUE(h.runUntil([&] { return h.app->lobby().joinRequests().size() == 1; }));
    const auto* cards = h.menus->layer("joinRequests");
    const auto* hint = h.menus->hintLayer();
    ASSERT_NE(cards, nullptr);
    ASSERT_NE(hint, nullptr);
    EXPECT_GE(hint->geometry.toWindow(hint->root.frame).y,
              cards->geometry.toWindowY(static_cast<float>(cards->geometry.content.height)) + 8);
    h.app->pause();
    h.refresh();
    EXPECT_EQ(h.menus->hintLayer(), nullptr);
}

TEST(Flows, AJoiningPlayerSeesTheStatusCancelsAndAsAClientOnlyLeaves) {
    MenuHarness h;
    h.browser->publish({match("d", "Open", 1, 10)});
    EXPECT_TRUE(h.click("network.join.d"));
    const auto joining = texts(root(h, "joining"));
    EXPECT_EQ(joining[0], "JOINING");
    EXPECT_EQ(joining[1], "CONNECTING");
    EXPECT_EQ(joining[2], h.app->lobby().joinStatus());

    // As a client, pause and round over offer only leaving.
    MenuViewState state;
    const auto paused = texts(pauseView(*h.app, state, 900));
    EXPECT_TRUE(contains(paused, "LEAVE GAME"));
    EXPECT_FALSE(contains(paused, "RESTART") || contains(paused, "NEW ROUND"));
    const auto over = texts(roundOverView(*h.app));
    EXPECT_TRUE(contains(over, "Waiting for the host to start the next round"));
    EXPECT_FALSE(contains(over, "PLAY AGAIN"));

    EXPECT_TRUE(h.click("joining.cancel"));
    EXPECT_EQ(h.app->screen(), Screen::menu);
    EXPECT_EQ(h.app->menuMessage(), std::nullopt);
    EXPECT_TRUE(h.app->session().role().isLocal());
}

TEST(Flows, DeclineOutsideTheHostRoleSendsNothing) {
    MenuHarness h;
    declineJoinRequest(*h.app, 1);
    acceptJoinRequest(*h.app, 1);
    EXPECT_TRUE(h.app->session().role().isLocal());
}

}  // namespace
}  // namespace rf::menus
