// A host's join requests over the match it plays with the pointer free, through SDL's event
// queue into the game's real window with the real menus: a click on a card's control presses
// it, a click anywhere else takes the pointer as before, and the cards and the hint never
// cover each other. Screenshots (screenshots/root-view-requests-<w>x<h>.png) of five requests
// under the hint.

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "App/Main/RumblefieldApp.hpp"
#include "App/Main/tests/WindowPicture.hpp"
#include "App/Main/tests/WindowedApp.hpp"
#include "App/Menus/GL/MenuScreenOverlay.hpp"
#include "Logging/Log.hpp"
#include "TankInput/SdlInput.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"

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

    // Hosts a match that asks the host's player about each joiner, and has `names` ask.
    void hostWithRequests(const std::vector<std::string>& names) {
        app->settings().setShareOnLocalNetwork(true);
        app->settings().setAutoAcceptPlayers(false);
        app->play();
        ASSERT_TRUE(app->session().role().isHosting());
        for (const std::string& name : names) {
            peers.push_back(std::make_unique<SessionFixture>(clock, network));
            peers.back()->session->join(SessionEndpoint::memory("HOST"), name);
        }
        ASSERT_TRUE(runUntil([&] { return app->lobby().joinRequests().size() == names.size(); }));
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

    // The hint's panel in window points (y down), from the shapes of the frame drawn now.
    Rect hintPanel(int width, int height) {
        const RenderFrame& frame = content->frameSource().frame(
            0, {static_cast<double>(width), static_cast<double>(height)});
        for (const HUDShape& shape : frame.hud.overlay) {
            const auto* fill = std::get_if<HUDShape::Fill>(&shape.shape);
            if (fill == nullptr || fill->color.w != 0.92f) continue;
            return {fill->from.x + static_cast<float>(width) / 2,
                    static_cast<float>(height) / 2 - fill->to.y, fill->to.x - fill->from.x,
                    fill->to.y - fill->from.y};
        }
        ADD_FAILURE() << "no hint";
        return {};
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
    app->settings().setShareOnLocalNetwork(true);
    app->settings().setAutoAcceptPlayers(false);
    app->play();
    for (std::size_t count = 1; count <= 5; ++count) {
        peers.push_back(std::make_unique<SessionFixture>(clock, network));
        peers.back()->session->join(SessionEndpoint::memory("HOST"),
                                    "Player " + std::to_string(count));
        ASSERT_TRUE(runUntil([&] { return app->lobby().joinRequests().size() == count; }));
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
    // Nothing smaller: there the cards and the hint would not both fit.
    resize(640, 480);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window->sdlWindow(), &width, &height);
    EXPECT_EQ(width, RumblefieldApp::smallestWindowWidth);
    EXPECT_EQ(height, RumblefieldApp::smallestWindowHeight);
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
