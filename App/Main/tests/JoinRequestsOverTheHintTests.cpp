// A host's join requests over the match it plays with the pointer free, through SDL's event
// queue into the game's real window with the real menus: a click on a card's control presses
// it, a click anywhere else takes the pointer as before, and the cards and the hint never
// cover each other nor leave the window, also in a window an X client made smaller than the
// game asks for. A card keeps its contents inside it, and a screen under the cards stands in
// the space below them, where the wheel and the keyboard scroll it. Screenshots
// (screenshots/root-view-*.png) of what shows.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "App/Main/RumblefieldApp.hpp"
#include "App/Main/tests/WindowFromOutside.hpp"
#include "App/Main/tests/WindowPicture.hpp"
#include "App/Main/tests/WindowedApp.hpp"
#include "App/Menus/Screens/TakeControlHint.hpp"
#include "App/Menus/Screens/TopLayer.hpp"
#include "App/Menus/Window/MenuScreenOverlay.hpp"
#include "Logging/Log.hpp"
#include "TankInput/SdlInput.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
#include "TankSimulation/Text/PlayerName.hpp"
#include "WireframeRenderer/HUD/HUDGeometry.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf {
namespace {

using namespace testing_support;
using Screen = AppModel::Screen;
using menus::Rect;

// The window sizes the cards and the hint must share: the default and the smallest the game
// allows.
constexpr std::pair<int, int> windowSizes[] = {
    {1280, 800}, {RumblefieldApp::smallestWindowWidth, RumblefieldApp::smallestWindowHeight}};

// The menus' overlay as the root view holds it, with a look at the menus each time they are
// about to draw over the arena's frame, after the root view told them of that frame.
class WatchedOverlay final : public ScreenOverlay {
public:
    WatchedOverlay(std::shared_ptr<ScreenOverlay> menus, std::function<void()> beforeDrawing)
        : menus_(std::move(menus)), beforeDrawing_(std::move(beforeDrawing)) {}

    void draw(const AppModel& app, ViewSize size, std::vector<HUDShape>& shapes) override {
        menus_->draw(app, size, shapes);
    }
    bool handleEvent(AppModel& app, const SDL_Event& event) override {
        return menus_->handleEvent(app, event);
    }
    bool hasControlOverMatchAt(float x, float y) const override {
        return menus_->hasControlOverMatchAt(x, y);
    }
    void displayDrawn(std::span<const HUDGeometry::PartArea> display) override {
        menus_->displayDrawn(display);
    }
    void renderOverArena(int pixelWidth, int pixelHeight,
                         const std::function<void()>* restoreArena) override {
        beforeDrawing_();
        menus_->renderOverArena(pixelWidth, pixelHeight, restoreArena);
    }
    std::optional<double> nextChange() const override { return menus_->nextChange(); }
    void pointerCaptured() override { menus_->pointerCaptured(); }

private:
    std::shared_ptr<ScreenOverlay> menus_;
    std::function<void()> beforeDrawing_;
};

class RootView : public WindowedApp {
protected:
    void openAt(int width, int height) {
        store.set("playerName", std::string("HOST"));
        open(width, height, {}, [this](AppModel& model) {
            auto made = std::make_shared<menus::MenuScreenOverlay>(model, [this] { return now; });
            overlay = made.get();
            return std::make_shared<WatchedOverlay>(made, [this] {
                if (beforeMenusDraw) beforeMenusDraw();
            });
        });
        if (IsSkipped()) return;
        RumblefieldApp::keepSmallestWindow(window->sdlWindow());
        // The window's own events (shown, exposed, focus) first.
        ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
        app->setSceneActivity(AppModel::SceneActivity::active);
    }

    // Hosts a match that asks the host's player about each joiner.
    void hostAskingAboutJoiners() {
        app->settings().setShareOnLocalNetwork(true);
        app->settings().setAutoAcceptPlayers(false);
        app->play();
        ASSERT_TRUE(app->session().role().isHosting());
    }
    // Another player asks to join; true once the host has the request.
    bool ask(const std::string& name) {
        const std::size_t asked = app->lobby().joinRequests().size() + 1;
        peers.push_back(std::make_unique<SessionFixture>(clock, network));
        peers.back()->session->join(SessionEndpoint::memory("HOST"), name);
        return runUntil([&] { return app->lobby().joinRequests().size() == asked; });
    }
    // Hosts such a match, and has `names` ask.
    void hostWithRequests(const std::vector<std::string>& names) {
        hostAskingAboutJoiners();
        for (const std::string& name : names) ASSERT_TRUE(ask(name)) << name;
        draw();
    }

    template <typename Condition>
    bool runUntil(Condition condition, int maxFrames = 600) {
        for (int i = 0; i < maxFrames && !condition(); ++i) {
            std::vector<GameSession*> sessions{session.get()};
            for (const auto& peer : peers) sessions.push_back(peer->session.get());
            runFrame(clock, network.get(), sessions);
            queue.drain();
        }
        return condition();
    }

    // One pass of the main loop's display: the arena, the hint and the menus drawn and shown.
    void draw() {
        now += 0.05;
        content->requestRedraw();
        content->runDisplay();
    }

    // The window at another size, as the desktop resizes it, drawn anew.
    void resize(int width, int height) {
        SDL_SetWindowSize(window->sdlWindow(), width, height);
        ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
        draw();
    }

    const menus::MenuController& menus() const { return overlay->menus().controller(); }

    // A control's or a card's frame in window points.
    Rect frameOf(const std::string& id) const {
        const auto* layer = menus().layer(menus::MenuController::joinRequestsLayer);
        EXPECT_NE(layer, nullptr);
        if (layer == nullptr) return {};
        const menus::Node* node = menus::findNode(layer->root, id);
        EXPECT_NE(node, nullptr) << id;
        return node ? layer->geometry.toWindow(node->frame) : Rect{};
    }

    // A left click as the pointer makes it, through SDL's queue and the main loop's hand-off.
    void clickAt(float x, float y) {
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) leftButton(type, x, y);
        ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
    }
    // The left button pressed or released, into SDL's queue.
    void leftButton(Uint32 type, float x, float y) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = SDL_GetWindowID(window->sdlWindow());
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = static_cast<Sint32>(x);
        event.button.y = static_cast<Sint32>(y);
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    // A whole point over a card, away from the cards' controls, where a control of the screen
    // scrolled under the cards stands; none where no control lies under a card.
    std::optional<std::pair<float, float>> screenControlUnderACard() const {
        const auto* cards = menus().layer(menus::MenuController::joinRequestsLayer);
        const auto* screen = menus().screenLayer();
        for (const menus::Node& card : cards->root.children) {
            const Rect frame = cards->geometry.toWindow(card.frame);
            for (float y = std::ceil(frame.y); y < frame.maxY(); y += 2) {
                for (float x = std::ceil(frame.x); x < frame.maxX(); x += 2) {
                    if (menus::hitTest(cards->root, cards->geometry, x, y)) continue;
                    if (menus::hitTest(screen->root, screen->geometry, x, y)) return {{x, y}};
                }
            }
        }
        return std::nullopt;
    }
    void clickOn(const std::string& id) {
        const Rect r = frameOf(id);
        clickAt(r.x + r.width / 2, r.y + r.height / 2);
    }

    std::string requestID(std::size_t index) const {
        return "requests." + std::to_string(app->lobby().joinRequests().at(index).id);
    }

    // The window at another size as an X client makes it with no window manager in between,
    // past SDL's clamp to the minimum; then the main loop's events and a frame.
    void resizeFromOutsideTo(int width, int height) {
        ASSERT_TRUE(resizeFromOutside(window->sdlWindow(), width, height));
        ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
        int shownWidth = 0;
        int shownHeight = 0;
        SDL_GetWindowSize(window->sdlWindow(), &shownWidth, &shownHeight);
        ASSERT_EQ(shownWidth, width);
        ASSERT_EQ(shownHeight, height);
        draw();
    }

    struct ShownHint {
        Rect panel;  // window points, y down
        std::vector<std::string> texts;
        // The note's lines as they are drawn.
        std::vector<std::string> noteLines;
    };
    // The hint as the menus show it now: its panel and the texts inside it; none while not
    // even its title shows.
    std::optional<ShownHint> shownHint() const {
        const auto* layer = menus().hintLayer();
        if (layer == nullptr || layer->root.kind != menus::NodeKind::panel) return std::nullopt;
        ShownHint hint{layer->geometry.toWindow(layer->root.frame), {}, {}};
        menus::forEachNode(layer->root, [&](const menus::Node& node) {
            if (node.kind == menus::NodeKind::strokeText || node.kind == menus::NodeKind::note) {
                hint.texts.push_back(node.text);
            }
            if (node.kind == menus::NodeKind::note) hint.noteLines = node.lines;
        });
        return hint;
    }
    Rect hintPanel() const {
        const auto hint = shownHint();
        if (!hint) ADD_FAILURE() << "no hint";
        return hint ? hint->panel : Rect{};
    }

    // Everything of the cards (their frames, names and buttons) whole inside the window; the
    // hint, where it shows, whole inside it too with its texts uncut, and apart from every
    // card. What of the hint shows: none, its title, or its title and note.
    std::size_t expectCardsAndHintApart(int width, int height) {
        const auto* layer = menus().layer(menus::MenuController::joinRequestsLayer);
        if (layer == nullptr) {
            ADD_FAILURE() << "no cards";
            return 0;
        }
        const auto inside = [&](const Rect& r) {
            return r.x >= 0 && r.y >= 0 && r.maxX() <= static_cast<float>(width) &&
                   r.maxY() <= static_cast<float>(height);
        };
        float cardsBottom = 0;
        menus::forEachNode(layer->root, [&](const menus::Node& node) {
            if (&node == &layer->root) return;
            const Rect r = layer->geometry.toWindow(node.frame);
            EXPECT_TRUE(inside(r)) << node.id << " " << node.text << " at " << r.x << "," << r.y
                                   << " " << r.width << "x" << r.height;
            cardsBottom = std::max(cardsBottom, r.maxY());
        });
        const auto hint = shownHint();
        if (!hint) return 0;
        EXPECT_TRUE(inside(hint->panel)) << hint->panel.y << " " << hint->panel.maxY();
        // A gap a person sees between the last card's border and the hint's.
        EXPECT_GE(hint->panel.y - cardsBottom, 4.0f) << "the hint touches or covers a card";
        const std::vector<std::string> whole{
            "CLICK TO TAKE CONTROL",
            "W A S D move where you look \u00b7 mouse aims \u00b7 click or space fires \u00b7 Esc "
            "pauses"};
        EXPECT_FALSE(hint->texts.empty());
        for (std::size_t i = 0; i < hint->texts.size() && i < whole.size(); ++i) {
            EXPECT_EQ(hint->texts[i], whole[i]) << "cut";
        }
        EXPECT_LE(hint->texts.size(), whole.size());
        if (hint->texts.size() == whole.size()) {
            // Wrapped, not cut: its lines are all its words.
            std::string drawn;
            for (const std::string& line : hint->noteLines)
                drawn += (drawn.empty() ? "" : " ") + line;
            EXPECT_EQ(drawn, whole[1]);
        }
        return hint->texts.size();
    }

    // Every card keeps what it holds inside its frame, its buttons and its name (cut where it
    // is too wide) alike, with "wants to join" on one line, and stands in the middle of the
    // window across, 8 points clear of every part of the heads-up display along the window's
    // edges as the window shows them (none here reaches as far down as the window's middle),
    // but a part that standing below would take the room the cards leave the hint.
    void expectCardsWhole(int width, int height) {
        constexpr HUDGeometry::Part edges[] = {
            HUDGeometry::Part::scoreboard, HUDGeometry::Part::performanceLines,
            HUDGeometry::Part::timer, HUDGeometry::Part::hullIndicator};
        const auto* layer = menus().layer(menus::MenuController::joinRequestsLayer);
        ASSERT_NE(layer, nullptr);
        const auto& display = content->arenaView()->renderer()->records().displayAreas();
        const ViewSize window{static_cast<double>(width), static_cast<double>(height)};
        // Whether the cards standing `top` points down leave the hint's room below them.
        const auto leaveTheRoom = [&](float top) {
            menus::ScreenGeometry placed = layer->geometry;
            menus::placeTopLayer(placed, window, menus::joinRequestsRoomBelow, top);
            return placed.toWindowY(static_cast<float>(placed.content.height)) +
                       menus::joinRequestsRoomBelow <=
                   static_cast<float>(height) + 1e-3f;
        };
        for (const menus::Node& card : layer->root.children) {
            const Rect frame = layer->geometry.toWindow(card.frame);
            for (const auto& part : display) {
                if (std::find(std::begin(edges), std::end(edges), part.part) == std::end(edges)) {
                    continue;
                }
                const HUDGeometry::Area& a = part.area;
                const bool overForTheRoom =
                    leaveTheRoom(layer->geometry.originY) && !leaveTheRoom(a.bottom + 8);
                EXPECT_TRUE(frame.x >= a.right + 8 || frame.maxX() <= a.left - 8 ||
                            frame.y >= a.bottom + 8 || frame.maxY() <= a.top - 8 || overForTheRoom)
                    << card.id << " at " << frame.x << "," << frame.y << " comes within 8 points "
                    << "of the display's part " << static_cast<int>(part.part) << " at " << a.left
                    << "," << a.top << " to " << a.right << "," << a.bottom;
            }
            EXPECT_NEAR(frame.x + frame.width / 2, static_cast<float>(width) / 2, 0.5f)
                << card.id << " is not centred";
            EXPECT_TRUE(frame.y >= 0 && frame.maxY() <= static_cast<float>(height))
                << card.id << " reaches out of the window: " << frame.y << ".." << frame.maxY();
            // Inside its padding, as the border is drawn around it.
            const float padding = card.padding.left * layer->geometry.scale - 0.01f;
            menus::forEachNode(card, [&](const menus::Node& node) {
                if (&node == &card) return;
                const Rect r = layer->geometry.toWindow(node.frame);
                EXPECT_TRUE(r.x >= frame.x + padding && r.maxX() <= frame.maxX() - padding &&
                            r.y >= frame.y + padding && r.maxY() <= frame.maxY() - padding)
                    << node.id << " " << node.text << " reaches past " << card.id << ": " << r.x
                    << ".." << r.maxX() << " in " << frame.x << ".." << frame.maxX();
                if (node.kind == menus::NodeKind::note) {
                    EXPECT_EQ(node.lines.size(), 1u) << card.id << ": a line that fits wrapped";
                }
            });
        }
    }

    // A key pressed and released as the keyboard sends it, through SDL's queue.
    void press(SDL_Keycode key) {
        const Uint32 windowID = SDL_GetWindowID(window->sdlWindow());
        for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event event{};
            event.type = type;
            event.key.windowID = windowID;
            event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = key;
            event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        }
        ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
        draw();
    }

    // One notch of the wheel with the pointer at (x, y): down when `down`, else up.
    void wheelAt(float x, float y, bool down) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = SDL_GetWindowID(window->sdlWindow());
        event.wheel.y = down ? -1 : 1;
        event.wheel.preciseY = down ? -1.0f : 1.0f;
        event.wheel.mouseX = static_cast<Sint32>(x);
        event.wheel.mouseY = static_cast<Sint32>(y);
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
        draw();
    }

    // A hosted match of a few seconds that `joined` joins and plays to its end.
    void hostARoundThatEnds(const std::string& joined) {
        GameSession::Config config;
        config.botCount = 2;
        config.share = true;
        config.playerName = "HOST";
        config.rules.killTarget = 0;
        config.rules.timeLimit = 3;
        app->startMatch(config);
        ASSERT_TRUE(ask(joined));
        app->session().acceptJoin(app->lobby().joinRequests().front().id);
        ASSERT_TRUE(runUntil([&] { return app->session().role().host()->hasJoinedClients(); }));
        ASSERT_TRUE(runUntil([&] { return app->screen() == Screen::roundOver; }, 600));
        draw();
    }

    // The screen under the cards stands in the space below them, and the keyboard and the
    // wheel scroll it there: Tab walks its controls, each whole in that space when it fits
    // there, before it reaches the cards'; the wheel below the cards scrolls it to its end,
    // and over a card not at all.
    void expectScreenScrollsBelowTheCards(int width, int height, const std::string& shot) {
        const auto cardsBottom = [&] {
            const auto* cards = menus().layer(menus::MenuController::joinRequestsLayer);
            return cards->geometry.toWindowY(static_cast<float>(cards->geometry.content.height));
        };
        ASSERT_NE(menus().layer(menus::MenuController::joinRequestsLayer), nullptr);
        ASSERT_NE(menus().screenLayer(), nullptr);
        const float top = cardsBottom();
        EXPECT_FLOAT_EQ(menus().screenLayer()->top, top);
        // The scores stay on their board: a long name is cut where they begin.
        menus::forEachNode(menus().screenLayer()->root, [&](const menus::Node& board) {
            if (board.id.rfind("scoreboard.", 0) != 0) return;
            menus::forEachNode(board, [&](const menus::Node& node) {
                EXPECT_GE(node.frame.x, board.frame.x - 0.01f) << node.id << " " << node.text;
                EXPECT_LE(node.frame.maxX(), board.frame.maxX() + 0.01f)
                    << node.id << " " << node.text;
            });
        });
        const auto shows = [&](const std::string& id) {
            const auto* screen = menus().screenLayer();
            const Rect r = screen->geometry.toWindow(menus::findNode(screen->root, id)->frame);
            const bool fits = r.height + 16 <= static_cast<float>(height) - top;
            return r.y >= top - 0.01f && (r.maxY() <= static_cast<float>(height) + 0.01f || !fits);
        };
        std::cout << screenshot(shot) << "\n";

        const std::optional<std::string> start = menus().focused();
        ASSERT_TRUE(start.has_value());
        std::string order;  // "s" for a stop on the screen, "c" on a card
        for (int i = 0; i < 80; ++i) {
            press(SDLK_TAB);
            const std::string focused = menus().focused().value_or("");
            if (focused == *start) break;
            const bool onScreen = menus::findNode(menus().screenLayer()->root, focused) != nullptr;
            order += onScreen ? "s" : "c";
            if (onScreen) {
                EXPECT_TRUE(shows(focused)) << focused << " not scrolled into view";
            }
        }
        EXPECT_EQ(order.find("cs"), std::string::npos)
            << "Tab went to the cards and back: " << order;
        EXPECT_NE(order.find('c'), std::string::npos) << "Tab never reached the cards";

        // Up to the top by the wheel, then down to the end.
        const float below = (top + static_cast<float>(height)) / 2;
        for (int i = 0; i < 60; ++i) wheelAt(static_cast<float>(width) / 2, below, false);
        const float atTop = menus().screenLayer()->geometry.originY;
        const float maxScroll = menus().screenLayer()->geometry.maxScroll;
        for (int i = 0; i < 60; ++i) wheelAt(static_cast<float>(width) / 2, below, true);
        EXPECT_NEAR(menus().screenLayer()->geometry.originY, atTop - maxScroll, 0.01f);
        // The last control shows whole, where the space holds it with its panel's padding and
        // the screen's below it.
        const auto* screen = menus().screenLayer();
        const Rect last = screen->geometry.toWindow(menus::controls(screen->root).back()->frame);
        if (last.height + 28 <= static_cast<float>(height) - top) {
            EXPECT_GE(last.y, top) << "the wheel never reached the end";
            EXPECT_LE(last.maxY(), static_cast<float>(height)) << "the wheel never reached the end";
        }
        std::cout << screenshot(shot + "-scrolled") << "\n";
        // Over a card the wheel scrolls nothing.
        const Rect card = frameOf(requestID(0));
        wheelAt(card.x + card.width / 2, card.y + card.height / 2, false);
        EXPECT_NEAR(menus().screenLayer()->geometry.originY, atTop - maxScroll, 0.01f);
        // Nor does the button there, away from the card's own, press the screen's control
        // scrolled under it.
        if (const auto under = screenControlUnderACard()) {
            ++pressesUnderACard;
            const Screen shown = app->screen();
            leftButton(SDL_MOUSEBUTTONDOWN, under->first, under->second);
            ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
            EXPECT_EQ(menus().pressed(), std::nullopt) << "pressed under a card";
            leftButton(SDL_MOUSEBUTTONUP, under->first, under->second);
            ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
            EXPECT_EQ(app->screen(), shown);
        }
    }

    // What the window shows, as a PNG beside the test binary.
    std::filesystem::path screenshot(const std::string& name) {
        const auto picture = windowPicture(window->sdlWindow());
        if (!picture) {
            ADD_FAILURE() << "the window could not be read";
            return {};
        }
        return writeScreenshot(*picture, name);
    }

    menus::MenuScreenOverlay* overlay = nullptr;
    // Called as the menus are about to draw over the frame about to be shown.
    std::function<void()> beforeMenusDraw;
    std::vector<std::unique_ptr<SessionFixture>> peers;
    // How often a control of the screen lay under a card, where the button was pressed.
    int pressesUnderACard = 0;
};

TEST_F(RootView, AClickOnACardsControlPressesItAndAClickBesideTheCardsTakesThePointer) {
    openAt(1280, 800);
    if (IsSkipped()) return;
    hostWithRequests({"Ann", "Bo"});
    ASSERT_TRUE(menus::showsTakeControlHint(*app));

    clickOn(requestID(0) + ".accept");
    EXPECT_FALSE(app->pointerCaptured());
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    ASSERT_EQ(app->lobby().joinRequests().size(), 1u);
    EXPECT_EQ(app->lobby().joinRequests()[0].playerName, "Bo");
    EXPECT_TRUE(runUntil([&] {
        return peers[0]->session->role().client()->state().logName() == std::string_view("joined");
    }));
    draw();

    // Beside the cards, at the height of the one left.
    const Rect card = frameOf(requestID(0));
    clickAt(card.x / 2, card.y + card.height / 2);
    EXPECT_TRUE(app->pointerCaptured());
    EXPECT_EQ(app->lobby().joinRequests().size(), 1u);

    // On the hint, which the menus draw: it takes the pointer too.
    app->session().keyboardMouse().releasePointer();
    draw();
    ASSERT_FALSE(app->pointerCaptured());
    const Rect hint = hintPanel();
    clickAt(hint.x + hint.width / 2, hint.y + hint.height / 2);
    EXPECT_TRUE(app->pointerCaptured());
}

// The hint shows while a match plays with the pointer free and no controller connected: the
// pointer taken, or a controller plugged in, takes it away, and it comes back when they go.
TEST_F(RootView, TheHintShowsWhileThePointerIsFreeAndNoControllerIsConnected) {
    openAt(1280, 800);
    if (IsSkipped()) return;
    hostWithRequests({});
    ASSERT_TRUE(shownHint());
    app->session().keyboardMouse().capturePointer();
    draw();
    EXPECT_FALSE(shownHint());
    app->session().keyboardMouse().releasePointer();
    draw();
    EXPECT_TRUE(shownHint());

    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
    draw();
    EXPECT_TRUE(app->controllerConnected());
    EXPECT_FALSE(shownHint());
    SDL_JoystickDetachVirtual(device);
    ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
    draw();
    EXPECT_FALSE(app->controllerConnected());
    EXPECT_TRUE(shownHint());
}

TEST_F(RootView, TheCardsAndTheHintNeverCoverEachOther) {
    openAt(1280, 800);
    if (IsSkipped()) return;
    hostAskingAboutJoiners();
    for (std::size_t count = 1; count <= 5; ++count) {
        ASSERT_TRUE(ask("Player " + std::to_string(count)));
        for (const auto& [width, height] : windowSizes) {
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            SCOPED_TRACE(std::to_string(count) + " at " + size);
            resize(width, height);
            ASSERT_TRUE(menus::showsTakeControlHint(*app));
            const Rect lastCard = frameOf(requestID(count - 1));
            const Rect hint = hintPanel();
            EXPECT_LE(lastCard.maxY(), hint.y) << "the hint covers the last card";
            EXPECT_GE(hint.y, 0.0f);
            EXPECT_LE(hint.maxY(), static_cast<float>(height));
            if (count == 5) {
                // With the cards' borders drawn in.
                now += 1.0;
                draw();
                std::cout << screenshot("root-view-requests-" + size) << "\n";
            }
        }
    }
    // SDL's own resizing goes no smaller than the minimum the game asks for.
    resize(640, 480);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window->sdlWindow(), &width, &height);
    EXPECT_EQ(width, RumblefieldApp::smallestWindowWidth);
    EXPECT_EQ(height, RumblefieldApp::smallestWindowHeight);
}

// With Show performance on, the cards stand 8 points clear of what the heads-up display draws
// along the window's edges: the score list, the performance lines under it and the compass ring
// at the top centre, at the smallest window the game asks for and in one an X client made
// smaller, where five cards stand over the lines rather than leave the hint too little room:
// as much of the hint shows in both as with the lines off. Screenshots
// (screenshots/root-view-display-<count>-<size>.png).
TEST_F(RootView, TheCardsKeepClearOfTheScoresThePerformanceLinesAndTheCompassRing) {
    openAt(RumblefieldApp::smallestWindowWidth, RumblefieldApp::smallestWindowHeight);
    if (IsSkipped()) return;
    app->settings().setShowPerformance(true);
    app->settingsDidChange();
    hostAskingAboutJoiners();
    // The figures show once a second of drawn frames is summed up.
    for (int i = 0; i < 100 && app->session().displayed().performanceLines.empty(); ++i) draw();
    ASSERT_FALSE(app->session().displayed().performanceLines.empty());
    const std::string names[] = {"Ann", "Bo", "Cy", "Di", "Ed"};
    constexpr std::pair<int, int> sizes[] = {
        {RumblefieldApp::smallestWindowWidth, RumblefieldApp::smallestWindowHeight}, {560, 420}};
    for (const std::size_t count : {2, 5}) {
        while (app->lobby().joinRequests().size() < count) {
            ASSERT_TRUE(ask(names[app->lobby().joinRequests().size()]));
        }
        for (const auto& [width, height] : sizes) {
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            SCOPED_TRACE(std::to_string(count) + " at " + size);
            resizeFromOutsideTo(width, height);
            // With the cards' borders drawn in.
            now += 1.0;
            draw();
            const auto& display = content->arenaView()->renderer()->records().displayAreas();
            for (const HUDGeometry::Part part :
                 {HUDGeometry::Part::scoreboard, HUDGeometry::Part::performanceLines,
                  HUDGeometry::Part::hullIndicator}) {
                EXPECT_TRUE(std::any_of(display.begin(), display.end(),
                                        [&](const auto& shown) { return shown.part == part; }))
                    << "the display shows no part " << static_cast<int>(part);
            }
            expectCardsWhole(width, height);
            // As with the lines off: five cards at 560 by 420 leave room for the hint's title
            // alone (TheCardsAndTheHintStayWholeAndApartInAWindowBelowItsMinimum).
            const std::size_t shown = count == 5 && width == 560 ? 1u : 2u;
            EXPECT_EQ(expectCardsAndHintApart(width, height), shown)
                << "the hint shows less than with the lines off";
            std::cout << screenshot("root-view-display-" + std::to_string(count) + "-" + size)
                      << "\n";
        }
    }
}

// The frame in which the heads-up display's parts first stand elsewhere (the performance lines
// come) already has the cards drawn clear of them, never a frame late over them.
TEST_F(RootView, TheCardsAreDrawnClearOfTheDisplayOfTheFrameTheyAreDrawnOver) {
    const int width = RumblefieldApp::smallestWindowWidth;
    const int height = RumblefieldApp::smallestWindowHeight;
    openAt(width, height);
    if (IsSkipped()) return;
    hostWithRequests({"Ann", "Bo"});
    const auto linesShown = [&] {
        const auto& display = content->arenaView()->renderer()->records().displayAreas();
        return std::any_of(display.begin(), display.end(), [](const auto& shown) {
            return shown.part == HUDGeometry::Part::performanceLines;
        });
    };
    ASSERT_FALSE(linesShown());
    int drawnWithTheLines = 0;
    beforeMenusDraw = [&] {
        if (!linesShown()) return;
        ++drawnWithTheLines;
        expectCardsWhole(width, height);
    };
    app->settings().setShowPerformance(true);
    app->settingsDidChange();
    // The figures show once a second of drawn frames is summed up.
    for (int i = 0; i < 100 && drawnWithTheLines < 2; ++i) draw();
    EXPECT_EQ(drawnWithTheLines, 2) << "the performance lines never came";
    beforeMenusDraw = nullptr;
}

// Without a window manager nothing keeps the window at the size the game asks for: an X
// client's resize makes it as small as it likes. The cards then shrink to stay whole, and the
// hint shows only what of it fits whole below them: its title where its note, wrapped to the
// window's width, would not fit there, nothing where not even the title would.
TEST_F(RootView, TheCardsAndTheHintStayWholeAndApartInAWindowBelowItsMinimum) {
    enum Shown : std::size_t { nothing, title, titleAndNote };
    const struct {
        const char* why;
        int width;
        int height;
        Shown besideFiveCards;  // what of the hint shows beside five cards
    } rows[] = {
        {"the cards move closer: the hint's title below them, its note wrapped to two lines has no "
         "room",
         560, 420, title},
        {"the note on one line beside the cards", 640, 480, titleAndNote},
        {"narrow: the note wraps to more lines than the room below the cards holds", 400, 480,
         title},
        {"short, wide enough for the whole hint", 800, 480, titleAndNote},
        {"the cards need all the height to stay readable", 400, 300, nothing},
        {"very narrow: the cards shrink to fit across", 240, 600, nothing},
        {"very short: the cards fill it", 800, 200, nothing},
    };
    openAt(1280, 800);
    if (IsSkipped()) return;
    hostAskingAboutJoiners();
    for (std::size_t count = 1; count <= 5; ++count) {
        ASSERT_TRUE(ask("Player " + std::to_string(count)));
        for (const auto& row : rows) {
            const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
            SCOPED_TRACE(std::to_string(count) + " at " + size + ": " + row.why);
            resizeFromOutsideTo(row.width, row.height);
            ASSERT_TRUE(menus::showsTakeControlHint(*app));
            expectCardsWhole(row.width, row.height);
            const std::size_t shown = expectCardsAndHintApart(row.width, row.height);
            if (count < 5) continue;
            EXPECT_EQ(shown, row.besideFiveCards);
            // With the cards' borders drawn in.
            now += 1.0;
            draw();
            std::cout << screenshot("root-view-requests-" + size) << "\n";
        }
    }
    // Shrunk, the cards' controls still take their clicks where they show.
    resizeFromOutsideTo(400, 300);
    clickOn(requestID(4) + ".decline");
    EXPECT_EQ(app->lobby().joinRequests().size(), 4u);
    EXPECT_FALSE(app->pointerCaptured());
}

// Whatever shows under the cards (the match with the hint, the pause screen, the round's end
// with its scores), with one card or five and the widest name there is among them, at every
// size from the game's own down to what an X client can make: each card holds its name and
// buttons inside it and stands in the middle, and the screen under the cards scales and scrolls
// in the space below them.
class UnderTheCards : public RootView, public ::testing::WithParamInterface<Screen> {};

TEST_P(UnderTheCards, CardsKeepTheirContentsAndTheScreenBelowThemScrollsThere) {
    const std::string widest(PlayerName::maxCharacters, 'W');
    const struct {
        std::size_t cards;
        std::vector<std::string> names;  // asking, after those before
    } counts[] = {{1, {widest}}, {5, {"CLIENT", "Ann", "Bo", "Cy"}}};
    constexpr std::pair<int, int> sizes[] = {
        {1280, 800}, {800, 600}, {560, 420}, {400, 300}, {300, 220}};
    openAt(1280, 800);
    if (IsSkipped()) return;
    if (GetParam() == Screen::roundOver) {
        // The widest name plays the round too: the scores show it.
        hostARoundThatEnds(widest);
    } else {
        hostAskingAboutJoiners();
    }
    const std::string_view screen = AppModel::name(GetParam());
    for (const auto& count : counts) {
        for (const std::string& name : count.names) ASSERT_TRUE(ask(name)) << name;
        if (GetParam() == Screen::paused) app->pause();
        ASSERT_EQ(app->screen(), GetParam());
        ASSERT_EQ(app->lobby().joinRequests().size(), count.cards);
        for (const auto& [width, height] : sizes) {
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            SCOPED_TRACE(std::to_string(count.cards) + " at " + size);
            resizeFromOutsideTo(width, height);
            // With the borders drawn in.
            now += 1.0;
            draw();
            expectCardsWhole(width, height);
            const std::string shot =
                "root-view-" + std::string(screen) + "-" + std::to_string(count.cards) + "-" + size;
            if (GetParam() == Screen::playing) {
                expectCardsAndHintApart(width, height);
                std::cout << screenshot(shot) << "\n";
            } else {
                expectScreenScrollsBelowTheCards(width, height, shot);
            }
        }
    }
    if (GetParam() != Screen::playing) {
        EXPECT_GT(pressesUnderACard, 0) << "no control of the screen ever lay under a card";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, UnderTheCards,
                         ::testing::Values(Screen::playing, Screen::paused, Screen::roundOver),
                         [](const auto& info) { return std::string(AppModel::name(info.param)); });

// Over the running match the cards are laid from a picture of their own, which stays while no
// card changes however the arena moves beneath, and is made again once one does. Screenshots
// (screenshots/root-view-cards-over-match-<count>.png) of the window as a person sees it.
TEST_F(RootView, TheCardsOverTheRunningMatchAreLaidFromAPictureMadeAgainOnlyWhenACardChanges) {
    openAt(1280, 800);
    if (IsSkipped()) return;
    hostWithRequests({"Ann", "Bo", "Cy", "Di", "Ed"});
    // With the cards' borders drawn in.
    now += 1.0;
    draw();
    const menus::MenuOverlay& laid = overlay->menus();
    const std::uint64_t made = laid.stillPicturesMade();
    const std::uint64_t shown = laid.stillPicturesShown();
    EXPECT_GT(made, 0u);
    const std::int64_t tick = app->session().world().tick;
    constexpr int frames = 10;
    for (int i = 0; i < frames; ++i) {
        runUntil([] { return false; }, 1);
        draw();
    }
    EXPECT_GT(app->session().world().tick, tick) << "the match stood still";
    EXPECT_EQ(laid.stillPicturesMade(), made) << "the same cards, made again";
    EXPECT_EQ(laid.stillPicturesShown(), shown + frames);
    std::cout << screenshot("root-view-cards-over-match-5") << "\n";

    // A card decided: the others' picture is made again, without it.
    app->session().acceptJoin(app->lobby().joinRequests().front().id);
    ASSERT_TRUE(runUntil([&] { return app->lobby().joinRequests().size() == 4; }));
    draw();
    EXPECT_GT(laid.stillPicturesMade(), made);
    std::cout << screenshot("root-view-cards-over-match-4") << "\n";
}

// The window as the game opens it asks the window manager (WM_NORMAL_HINTS, read as a window
// manager reads it) for a minimum at which five cards keep their full size and the whole hint
// shows below them.
TEST_F(RootView, TheGamesWindowAsksForRoomForFiveCardsAndTheWholeHint) {
    int width = 0;
    int height = 0;
    {
        const std::unique_ptr<GLWindow> made = RumblefieldApp::openWindow();
        if (made == nullptr) GTEST_SKIP() << "no OpenGL 3.3 window";
        const auto hint = minimumSizeHint(made->sdlWindow());
        ASSERT_TRUE(hint) << "the window asks for no minimum size";
        SDL_GetWindowMinimumSize(made->sdlWindow(), &width, &height);
        EXPECT_EQ(width, hint->width);
        EXPECT_EQ(height, hint->height);
        width = hint->width;
        height = hint->height;
    }
    openAt(1280, 800);
    if (IsSkipped()) return;
    // Short names: their cards are as narrow as cards get, and as tall as the others.
    hostWithRequests({"Ann", "Bo", "Cy", "Di", "Ed"});
    std::vector<Rect> fullSize;
    for (std::size_t i = 0; i < 5; ++i) fullSize.push_back(frameOf(requestID(i)));

    resizeFromOutsideTo(width, height);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(frameOf(requestID(i)).width, fullSize[i].width) << i;
        EXPECT_FLOAT_EQ(frameOf(requestID(i)).height, fullSize[i].height) << i;
    }
    EXPECT_EQ(expectCardsAndHintApart(width, height), 2u) << "not the whole hint";
}

// The line that says what the player now sees gives a host's reason as the menu shows it and
// a screen reader reads it: cleaned, with its case and its marks.
TEST_F(RootView, TheScreenLineLogsAHostsReasonAsShown) {
    openAt(640, 480);
    if (IsSkipped()) return;
    HostSession host(HostSession::Configuration("HOSTILE", std::nullopt, true, 99),
                     network->makeHost(), clock.scheduler);
    host.start();
    app->join(SessionEndpoint::memory("HOSTILE"), "HOSTILE");
    ASSERT_TRUE(runUntil([&] {
        host.update(clock.now);
        return !host.pendingJoinRequests().empty();
    }));
    LogCapture capture;
    host.decline(host.pendingJoinRequests().front().id, "\u202ETab\u017D\r\n");
    ASSERT_TRUE(runUntil([&] {
        host.update(clock.now);
        return app->screen() == Screen::menu;
    }));
    draw();
    const auto lines = capture.messages("app");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Showing menu: Tab\u017D"), lines.end());
}

}  // namespace
}  // namespace rf
