#pragma once

// In-memory collaborators of the app model shared by its tests and the menus' tests: a game
// browser driven by hand, the games it finds and a task runner that runs background jobs at
// once.

#include <optional>
#include <vector>

#include "App/Model/AppModel.hpp"
#include "App/Shell/MainQueue.hpp"
#include "TankDiagnostics/Core/TaskRunner.hpp"

namespace rf::testing_support {

class FakeBrowser final : public GameBrowsing {
public:
    GameBrowserStatus status() const override { return status_; }
    std::optional<std::uint32_t> ignoredSessionID() const override { return ignored; }
    void setIgnoredSessionID(std::optional<std::uint32_t> id) override { ignored = id; }
    void start() override {
        ++starts;
        browsing = true;
    }
    void stop() override { browsing = false; }

    void publish(const std::vector<DiscoveredSession>& list) { changed.notify(list); }
    void report(GameBrowserStatus status) {
        status_ = status;
        statusChanged.notify(status);
    }

    GameBrowserStatus status_ = GameBrowserStatus::stopped;
    std::optional<std::uint32_t> ignored;
    bool browsing = false;
    int starts = 0;
};

// A game the browser found: `players` of 4 seats taken.
inline DiscoveredSession discoveredGame(const char* name, std::uint8_t protocolVersion,
                                        std::int64_t players) {
    DiscoveredSession found;
    found.id = name;
    found.name = name;
    found.protocolVersion = protocolVersion;
    found.players = players;
    found.maxPlayers = 4;
    found.endpoint = SessionEndpoint::memory(name);
    return found;
}

// Runs background jobs at once and hands their results to the main queue, as the real runner
// does from its worker threads.
class InlineRunner final : public TaskRunner {
public:
    explicit InlineRunner(MainQueue& queue) : queue_(queue) {}
    bool runInBackground(Job job) override {
        job();
        return true;
    }
    void postToMain(Job job) override { queue_.post(std::move(job)); }

private:
    MainQueue& queue_;
};

}  // namespace rf::testing_support
