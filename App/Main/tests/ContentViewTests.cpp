// The root view over the arena in a real window: what the arena view encodes while the
// screens cover it, and what the player then sees.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>

#include "App/Main/ContentView.hpp"
#include "App/Menus/MenuScreenOverlay.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf {
namespace {

using namespace menus::testing_support;
using Screen = AppModel::Screen;

class ContentViewOverTheArena : public ::testing::Test {
protected:
    void SetUp() override {
        window = GLWindow::open({"Rumblefield", 1280, 800, true, false, false});
        if (!window) GTEST_SKIP() << "no OpenGL 3.3 window";
        overlay = std::make_shared<menus::MenuScreenOverlay>(*h.app, [this] { return clock; });
        content = std::make_unique<ContentView>(*h.app, *window, overlay);
    }
    void TearDown() override {
        if (!window) return;
        window->makeCurrent();
        // The software rasteriser's threads must be done before its objects go.
        glFinish();
        content.reset();
        overlay.reset();
    }

    // Frames as the main loop draws them; on demand each is requested, as an animation of
    // the menus requests it.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            clock += 1.0 / 60;
            content->arenaView()->requestRedraw();
            content->runDisplay(clock);
        }
    }
    std::uint64_t encoded() const { return content->arenaView()->framesEncoded(); }
    std::uint64_t shownAgain() const { return content->arenaView()->framesShownAgain(); }

    MenuHarness h;
    double clock = 1000;
    std::unique_ptr<GLWindow> window;
    std::shared_ptr<menus::MenuScreenOverlay> overlay;
    std::unique_ptr<ContentView> content;
};

TEST_F(ContentViewOverTheArena, TheArenaIsEncodedOnceWhileAScreenCoversItAndAgainWhenItChanges) {
    ASSERT_EQ(h.app->screen(), Screen::menu);
    frames(10);
    EXPECT_EQ(encoded(), 1u) << "the main menu over an arena that does not change";
    EXPECT_EQ(shownAgain(), 9u);
    EXPECT_GT(overlay->menus().keptPicturesShown(), 0u) << "the menus keep their still part too";

    // A changed setting redraws the arena.
    h.app->settings().setIsMuted(true);
    h.app->settingsDidChange();
    frames(3);
    EXPECT_EQ(encoded(), 2u);

    // While playing every frame is drawn.
    h.app->settings().setShareOnLocalNetwork(false);
    h.app->play();
    frames(5);
    EXPECT_EQ(encoded(), 7u);
    const std::uint64_t again = shownAgain();
    EXPECT_EQ(again, 11u);

    // Paused, the world stands still: drawn once more, then shown again.
    h.app->pause();
    ASSERT_EQ(h.app->screen(), Screen::paused);
    frames(10);
    EXPECT_LE(encoded(), 9u);
    EXPECT_GE(shownAgain(), again + 8u);

    h.app->resume();
    const std::uint64_t resumed = encoded();
    frames(3);
    EXPECT_EQ(encoded(), resumed + 3u) << "playing again draws every frame";
}

}  // namespace
}  // namespace rf
