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
    const ChangeCallback& onChange() const override { return onChange_; }
    void setOnChange(ChangeCallback callback) override { onChange_ = std::move(callback); }
    const StatusCallback& onStatusChange() const override { return onStatusChange_; }
    void setOnStatusChange(StatusCallback callback) override {
        onStatusChange_ = std::move(callback);
    }
    GameBrowserStatus status() const override { return status_; }
    std::optional<std::uint32_t> ignoredSessionID() const override { return ignored; }
    void setIgnoredSessionID(std::optional<std::uint32_t> id) override { ignored = id; }
    void start() override {
        ++starts;
        browsing = true;
    }
    void stop() override { browsing = false; }

    void publish(const std::vector<DiscoveredSession>& list) {
        if (onChange_) onChange_(list);
    }
    void report(GameBrowserStatus status) {
        status_ = status;
        if (onStatusChange_) onStatusChange_(status);
    }

    ChangeCallback onChange_;
    StatusCallback onStatusChange_;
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
