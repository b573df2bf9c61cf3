#pragma once

// The app model over in-memory collaborators (a game browser driven by hand, the memory network,
// a test clock, settings in memory) with its content in a real window, as the game's main loop
// holds them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "App/Main/ContentView.hpp"
#include "App/Model/tests/AppModelTestSupport.hpp"
#include "App/Session/tests/SessionTestSupport.hpp"
#include "App/Shell/SettingsStore.hpp"

namespace rf::testing_support {

class WindowedApp : public ::testing::Test {
protected:
    // Opens the window and makes the model and its content, with the overlay `makeOverlay`
    // makes for the model (none without it); skips the test without OpenGL 3.3.
    void open(int width, int height,
              std::function<std::shared_ptr<AccountService>()> makeAccount = {},
              std::function<std::shared_ptr<ScreenOverlay>(AppModel&)> makeOverlay = {}) {
        window = GLWindow::open({"Rumblefield", width, height, true, true, false});
        if (!window) GTEST_SKIP() << "no OpenGL 3.3 window";
        window->makeCurrent();
        std::string pattern = (std::filesystem::temp_directory_path() / "rf-app-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        session = std::make_shared<GameSession>(
            std::make_shared<RecordingAudio>(), network, std::nullopt,
            GameSession::Platform{[this] { return clock.now; }, clock.scheduler, {}});
        AppModel::Services services;
        services.mainQueue = &queue;
        services.taskRunner = &runner;
        services.diagnosticsDirectory = folder;
        services.environment = [](const std::string&) -> std::optional<std::string> {
            return std::nullopt;
        };
        if (makeAccount) services.makeAccount = std::move(makeAccount);
        app = std::make_unique<AppModel>(std::make_unique<GameSettings>(store, "Tester"), session,
                                         browser, std::vector<std::string>{"rumblefield"},
                                         std::move(services));
        content = std::make_unique<ContentView>(
            *app, *window, makeOverlay ? makeOverlay(*app) : nullptr, [this] { return now; });
        content->appear();
    }
    void TearDown() override {
        content.reset();
        app.reset();
        session.reset();
        window.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    std::unique_ptr<GLWindow> window;
    std::filesystem::path folder;
    // The main loop's clock, which the content view draws by: a test moves it by hand.
    double now = 0.0;
    MainQueue queue{[] { return 0.0; }};
    InlineRunner runner{queue};
    TestClock clock;
    std::shared_ptr<MemoryNetwork> network = MemoryNetwork::make(5, {0.01, 0, 0, 0});
    InMemorySettingsStore store;
    std::shared_ptr<GameSession> session;
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    std::unique_ptr<AppModel> app;
    std::unique_ptr<ContentView> content;
};

}  // namespace rf::testing_support
