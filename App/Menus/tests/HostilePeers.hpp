#pragma once

// Machines on the local network that are no copy of this game: a host whose reasons are
// whatever a test gives, and games advertised under whatever names a test gives, found by the
// game browser's own reception over a DNS-SD browser that the test plays, with whatever
// player counts a test gives.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "App/Menus/tests/MenuTestSupport.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
#include "TankNetworking/Sockets/GameBrowser.hpp"
#include "TankNetworking/Transport/TxtRecord.hpp"

namespace rf::menus::testing_support {

// A host on the harness's in-memory network that the harness's app joins.
struct HostileHost {
    explicit HostileHost(MenuHarness& harness)
        : h(harness),
          session(HostSession::Configuration("HOSTILE", std::nullopt, true, 99),
                  harness.network->makeHost(), harness.clock.scheduler) {
        session.start();
    }

    // Frames of the app and the host together.
    template <typename Condition>
    bool runUntil(Condition condition, int maxFrames = 600) {
        for (int i = 0; i < maxFrames && !condition(); ++i) {
            h.runFrames(1);
            session.update(h.clock.now);
        }
        return condition();
    }

    // The app asks to join and waits for the host's decision: the request's id.
    std::optional<std::int64_t> joinAndWait() {
        h.app->join(SessionEndpoint::memory("HOSTILE"), "HOSTILE");
        if (!runUntil([&] { return !session.pendingJoinRequests().empty(); })) return std::nullopt;
        return session.pendingJoinRequests().front().id;
    }

    MenuHarness& h;
    HostSession session;
};

// The DNS-SD browser beneath a real game browser, played by the test.
struct HostileAdvertisers {
    class Browser final : public DnsServiceBrowser {
    public:
        explicit Browser(HostileAdvertisers& owner) : owner_(owner) {}
        void start(StateHandler, ResultsHandler onResults) override {
            owner_.onResults = std::move(onResults);
        }
        void cancel() override { owner_.onResults = nullptr; }

    private:
        HostileAdvertisers& owner_;
    };

    // A game as the network carries it: `name` as the TXT record's name, or, when absent, as
    // the service's instance name (which stands in for a record without a name).
    static DnsBrowseResult game(std::uint32_t sid, const std::optional<std::string>& name,
                                const std::string& instance, const std::string& players = "1",
                                const std::string& max = "10") {
        std::vector<std::string> entries{"v=2", "sid=" + std::to_string(sid), "players=" + players,
                                         "max=" + max};
        if (name) entries.push_back("name=" + *name);
        return {parseTxtEntries(entries),
                ServiceEndpoint{instance, "_rumblefield._tcp", "local", 0},
                {{"eth0", 2}}};
    }

    // The browser's thread reports these results; what it posts runs on the main thread.
    void advertise(const std::vector<DnsBrowseResult>& results) {
        ASSERT_TRUE(onResults) << "the app browses while the menu shows";
        onResults(results);
        while (!posted.empty()) {
            auto job = std::move(posted.front());
            posted.pop_front();
            job();
        }
    }

    std::deque<std::function<void()>> posted;
    DnsServiceBrowser::ResultsHandler onResults;
    std::shared_ptr<GameBrowser> browser = std::make_shared<GameBrowser>(
        [this](std::function<void()> job) { posted.push_back(std::move(job)); },
        [this](std::string_view) -> std::unique_ptr<DnsServiceBrowser> {
            return std::make_unique<Browser>(*this);
        });
};

// The message a joiner's main menu shows, or null.
inline const Node* menuMessageNote(const MenuController& menus) {
    const auto* layer = menus.layer("menu");
    if (layer == nullptr) return nullptr;
    const Node* found = nullptr;
    forEachNode(layer->root, [&](const Node& node) {
        if (node.kind == NodeKind::note && (node.traits & announces) != 0) found = &node;
    });
    return found;
}

}  // namespace rf::menus::testing_support
