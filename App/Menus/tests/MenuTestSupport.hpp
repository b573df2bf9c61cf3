#pragma once

// An app model on in-memory collaborators (settings store, browser, network, clock) and a
// menu controller over it, for driving the menus as a player would.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "App/Menus/Control/MenuController.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
#include "App/Menus/Screens/MenuSheet.hpp"
#include "App/Model/tests/AppModelTestSupport.hpp"
#include "App/Session/tests/SessionTestSupport.hpp"
#include "App/Shell/SettingsStore.hpp"
#include "TankDiagnostics/Core/TaskRunner.hpp"

namespace rf::menus::testing_support {

using namespace rf::testing_support;

// One app model with its collaborators, shown in an active window, and the menus over it.
struct MenuHarness {
    // `makeAccount` is the app's account factory, which its launch task calls; `gameBrowser`
    // stands in for the fake browser.
    explicit MenuHarness(ViewSize window = {1280, 800},
                         std::function<std::shared_ptr<AccountService>()> makeAccount = {},
                         std::shared_ptr<GameBrowsing> gameBrowser = nullptr)
        : size(window) {
        std::string pattern = (std::filesystem::temp_directory_path() / "rf-menus-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        store.set("playerName", std::string("HOST"));
        fixture = std::make_unique<SessionFixture>(clock, network);
        AppModel::Services services;
        services.mainQueue = &queue;
        services.taskRunner = &runner;
        services.diagnosticsDirectory = folder;
        services.now = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(50));
        };
        services.environment = [](const std::string&) -> std::optional<std::string> {
            return std::nullopt;
        };
        services.makeAccount = std::move(makeAccount);
        app = std::make_unique<AppModel>(
            std::make_unique<GameSettings>(store, "Tester"), fixture->session,
            gameBrowser ? std::move(gameBrowser) : browser, std::vector<std::string>{"rumblefield"},
            std::move(services));
        app->setIsVisible(true);
        app->setSceneActivity(AppModel::SceneActivity::active);
        menus = std::make_unique<MenuController>(*app, measure);
        refresh();
    }
    ~MenuHarness() {
        menus.reset();
        app.reset();
        std::filesystem::remove_all(folder);
    }

    void refresh() { menus->update(size, now); }

    // Clicks the control with this id at its centre, as the pointer would.
    bool click(std::string_view id) {
        refresh();
        const auto* layer = layerOf(id);
        const Node* node = menus->control(id);
        if (!node || !layer) return false;
        const float x = layer->geometry.toWindowX(node->frame.x + node->frame.width / 2);
        const float y = layer->geometry.toWindowY(node->frame.y + node->frame.height / 2);
        menus->pointerMoved(x, y);
        menus->pointerDown(x, y);
        const bool clicked = menus->pointerUp(x, y);
        refresh();
        return clicked;
    }

    const MenuController::Layer* layerOf(std::string_view id) const {
        for (const auto& layer : menus->layers()) {
            if (findNode(layer.root, id)) return &layer;
        }
        return nullptr;
    }

    // Each frame drawn as the window draws it: the host's at the window's size, whose display's
    // parts the menus learn of as the window tells them, then each peer's.
    void runFrames(int count) {
        constexpr double frameTime = 1.0 / 60.0;
        for (int i = 0; i < count; ++i) {
            clock.now += frameTime;
            network->deliver(clock.now);
            clock.scheduler->advance(clock.now);
            const RenderFrame& drawn = fixture->session->frame(frameTime, size);
            std::vector<EdgeSegment> segments;
            std::vector<HUDGeometry::PartArea> display;
            HUDGeometry::appendSegments(segments, drawn.hud, RenderStyle(), size, nullptr,
                                        &display);
            menus->displayDrawn(display);
            for (const auto& peer : peers) peer->session->frame(frameTime, ViewSize{1280, 800});
            queue.drain();
        }
        refresh();
    }

    std::vector<GameSession*> everyone() {
        std::vector<GameSession*> sessions{fixture->session.get()};
        for (const auto& peer : peers) sessions.push_back(peer->session.get());
        return sessions;
    }

    // Another player on the in-memory network who asks to join the hosted match.
    GameSession& addPeer(const std::string& name) {
        peers.push_back(std::make_unique<SessionFixture>(clock, network));
        peers.back()->session->join(SessionEndpoint::memory("HOST"), name);
        return *peers.back()->session;
    }

    template <typename Condition>
    bool runUntil(Condition condition, int maxFrames = 600) {
        for (int i = 0; i < maxFrames; ++i) {
            if (condition()) return true;
            runFrames(1);
        }
        return condition();
    }

    ViewSize size;
    double now = 100;
    double mainClock = 0;
    MainQueue queue{[this] { return mainClock; }};
    InlineRunner runner{queue};
    TestClock clock;
    std::shared_ptr<MemoryNetwork> network = MemoryNetwork::make(5, {0.01, 0, 0, 0});
    InMemorySettingsStore store;
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    std::unique_ptr<SessionFixture> fixture;
    std::vector<std::unique_ptr<SessionFixture>> peers;
    std::unique_ptr<AppModel> app;
    EstimatedTextMeasure measure;
    std::unique_ptr<MenuController> menus;
    std::filesystem::path folder;
};

// A text measure that counts what it is asked.
class CountingMeasure final : public TextMeasure {
public:
    float width(std::string_view text, float size, float tracking, FontFace face) const override {
        ++widths;
        return estimate.width(text, size, tracking, face);
    }
    float lineHeight(float size) const override { return estimate.lineHeight(size); }

    mutable int widths = 0;
    EstimatedTextMeasure estimate;
};

// Hosts a match with one bot from the main menu and has each of `names` ask to join it; true
// once the host has all the requests.
inline bool hostWithRequests(MenuHarness& h, const std::vector<std::string>& names) {
    h.app->settings().setBotCount(1);
    if (!h.click("play.play")) return false;
    for (const std::string& name : names) h.addPeer(name);
    return h.runUntil([&] { return h.app->lobby().joinRequests().size() == names.size(); });
}

// Presses `key` until the control `id` has the focus, at most twice round every stop: a
// control the key never reaches fails the test instead of hanging it.
inline ::testing::AssertionResult focusWith(MenuController& menus, std::string_view id,
                                            MenuKey key = MenuKey::next) {
    constexpr int mostPresses = 200;
    for (int i = 0; i < mostPresses && menus.focused() != id; ++i) menus.key(key);
    if (menus.focused() == id) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the key never reached " << id;
}

// The texts of every stroked caption, label and note in reading order.
inline std::vector<std::string> texts(const Node& root) {
    std::vector<std::string> found;
    forEachNode(root, [&](const Node& node) {
        if (node.kind == NodeKind::strokeText || node.kind == NodeKind::label ||
            node.kind == NodeKind::note) {
            found.push_back(node.text);
        }
    });
    return found;
}

inline bool contains(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The ids of the controls, in reading order.
inline std::vector<std::string> controlIDs(const Node& root) {
    std::vector<std::string> ids;
    for (const Node* node : controls(root)) ids.push_back(node->id);
    return ids;
}

// A sheet over the main menu holding a description: a multi-line field with `text` in it.
class DescriptionSheet final : public MenuSheet {
public:
    explicit DescriptionSheet(std::string text) : text_(std::move(text)) {}
    std::vector<Layer> layers() override {
        Node description =
            wireTextField("sheet.description", "What happened?", text_, [](std::string) {});
        description.multiline = true;
        description.fillWidth = true;
        return {{"sheet", vstack(12, Align::leading, std::move(description)), 480, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }

private:
    std::string text_;
};

}  // namespace rf::menus::testing_support
