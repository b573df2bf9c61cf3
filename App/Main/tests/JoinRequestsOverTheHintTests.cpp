// A host's join requests over the match it plays with the pointer free, through SDL's event
// queue into the game's real window with the real menus: a click on a card's control presses
// it, a click anywhere else takes the pointer as before, and the cards and the hint never
// cover each other nor leave the window, also in a window an X client made smaller than the
// game asks for. Screenshots (screenshots/root-view-requests-<w>x<h>.png) of five requests
// under the hint.

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "App/Main/RumblefieldApp.hpp"
#include "App/Main/tests/WindowFromOutside.hpp"
#include "App/Main/tests/WindowPicture.hpp"
#include "App/Main/tests/WindowedApp.hpp"
#include "App/Menus/Window/MenuScreenOverlay.hpp"
#include "Logging/Log.hpp"
#include "TankInput/SdlInput.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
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

class RootView : public WindowedApp {
protected:
    void openAt(int width, int height) {
        store.set("playerName", std::string("HOST"));
        open(width, height, {}, [this](AppModel& model) {
            auto made = std::make_shared<menus::MenuScreenOverlay>(model, [this] { return now; });
            overlay = made.get();
            return made;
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
        content->runDisplay(now);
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
        const Uint32 windowID = SDL_GetWindowID(window->sdlWindow());
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event event{};
            event.type = type;
            event.button.windowID = windowID;
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.clicks = 1;
            event.button.x = static_cast<Sint32>(x);
            event.button.y = static_cast<Sint32>(y);
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        }
        ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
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
    };
    // The hint as the frame drawn now shows it: its panel and the texts inside it.
    std::optional<ShownHint> shownHint(int width, int height) {
        const RenderFrame& frame = content->frameSource().frame(
            0, {static_cast<double>(width), static_cast<double>(height)});
        std::optional<ShownHint> hint;
        for (const HUDShape& shape : frame.hud.overlay) {
            const auto* fill = std::get_if<HUDShape::Fill>(&shape.shape);
            if (fill == nullptr || fill->color.w != 0.92f) continue;
            hint = ShownHint{{fill->from.x + static_cast<float>(width) / 2,
                              static_cast<float>(height) / 2 - fill->to.y,
                              fill->to.x - fill->from.x, fill->to.y - fill->from.y},
                             {}};
            for (const HUDShape& inside : frame.hud.overlay) {
                const auto* text = std::get_if<HUDShape::Text>(&inside.shape);
                if (text != nullptr && text->origin.x > fill->from.x &&
                    text->origin.x < fill->to.x && text->origin.y > fill->from.y &&
                    text->origin.y < fill->to.y) {
                    hint->texts.push_back(text->text);
                }
            }
        }
        return hint;
    }
    Rect hintPanel(int width, int height) {
        const auto hint = shownHint(width, height);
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
        const auto hint = shownHint(width, height);
        if (!hint) return 0;
        EXPECT_TRUE(inside(hint->panel)) << hint->panel.y << " " << hint->panel.maxY();
        // A gap a person sees between the last card's border and the hint's.
        EXPECT_GE(hint->panel.y - cardsBottom, 4.0f) << "the hint touches or covers a card";
        const std::vector<std::string> whole{
            "CLICK TO TAKE CONTROL",
            StrokeTypeface::sanitize("W A S D move where you look \u00b7 mouse aims \u00b7 click "
                                     "or space fires \u00b7 Esc pauses")};
        EXPECT_FALSE(hint->texts.empty());
        for (std::size_t i = 0; i < hint->texts.size() && i < whole.size(); ++i) {
            EXPECT_EQ(hint->texts[i], whole[i]) << "cut";
        }
        EXPECT_LE(hint->texts.size(), whole.size());
        return hint->texts.size();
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
    std::vector<std::unique_ptr<SessionFixture>> peers;
    double now = 1.0;
};

TEST_F(RootView, AClickOnACardsControlPressesItAndAClickBesideTheCardsTakesThePointer) {
    openAt(1280, 800);
    if (IsSkipped()) return;
    hostWithRequests({"Ann", "Bo"});
    ASSERT_TRUE(OverlaidFrameSource::showsHint(*app));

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
            ASSERT_TRUE(OverlaidFrameSource::showsHint(*app));
            const Rect lastCard = frameOf(requestID(count - 1));
            const Rect hint = hintPanel(width, height);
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

// Without a window manager nothing keeps the window at the size the game asks for: an X
// client's resize makes it as small as it likes. The cards then shrink to stay whole, and the
// hint shows only what of it fits whole below them: its title where the note would not fit
// across, nothing where not even that would.
TEST_F(RootView, TheCardsAndTheHintStayWholeAndApartInAWindowBelowItsMinimum) {
    enum Shown : std::size_t { nothing, title, titleAndNote };
    const struct {
        const char* why;
        int width;
        int height;
        Shown besideFiveCards;  // what of the hint shows beside five cards
    } rows[] = {
        {"the cards move closer to leave the hint's title its room", 560, 420, title},
        {"too narrow for the note", 640, 480, title},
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
            ASSERT_TRUE(OverlaidFrameSource::showsHint(*app));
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
    // Short names: the note under each wraps, the tallest cards there are.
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
