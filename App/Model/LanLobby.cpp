/*
 * Mirrors a game browser's discovered sessions and status into observable fields, holds the join
 * requests and join status its owner sets, and can join the first joinable session once. The
 * constructor installs browser callbacks that capture only a weak pointer to a shared box holding
 * `this`, so a callback that fires once the lobby is gone finds nothing to call. The destructor
 * also clears both callbacks before stopping the browser. A published list counts only while the
 * owner's `isListening` hook returns true, and joining goes back to the owner through the `join`
 * hook.
 */
#include "App/Model/LanLobby.hpp"

#include "TankSimulation/Precondition.hpp"

namespace rf {

LanLobby::LanLobby(std::shared_ptr<GameBrowsing> browser, Hooks hooks)
    : browser_(std::move(browser)),
      hooks_(std::move(hooks)),
      self_(std::make_shared<LanLobby*>(this)) {
    // Both hooks must be set, because `browserDidUpdate` calls each of them without checking it
    // first.
    RF_PRECONDITION(browser_ != nullptr && hooks_.isListening && hooks_.join,
                    "the lobby needs its browser and its owner's hooks");
    // Seeds the status by plain copy, with no notice, so the field matches the browser before the
    // browser reports its first change.
    browserStatus_ = browser_->status();
    const std::weak_ptr<LanLobby*> weak = self_;
    browser_->setOnChange([weak](const std::vector<DiscoveredSession>& sessions) {
        // `self` is a shared pointer to a `LanLobby*`, so it takes two dereferences to reach the
        // lobby.
        if (const auto self = weak.lock()) (**self).browserDidUpdate(sessions);
    });
    browser_->setOnStatusChange([weak](GameBrowserStatus status) {
        if (const auto self = weak.lock()) {
            LanLobby& lobby = **self;
            lobby.observers_.assign(lobby.browserStatus_, status, Field::browserStatus);
        }
    });
}

LanLobby::~LanLobby() {
    // Clears the callbacks before `stop()`, so anything the browser reports while stopping never
    // reaches a lobby that is being destroyed.
    browser_->setOnChange({});
    browser_->setOnStatusChange({});
    browser_->stop();
}

void LanLobby::startBrowsing() { browser_->start(); }

void LanLobby::stopBrowsing() { browser_->stop(); }

void LanLobby::ignoreSession(std::optional<std::uint32_t> sessionID) {
    browser_->setIgnoredSessionID(sessionID);
}

void LanLobby::connecting(const std::string& name) {
    // For example, the name "Lobby" gives "Connecting to Lobby…".
    observers_.assign(joinStatus_, "Connecting to " + name + "\u2026", Field::joinStatus);
}

void LanLobby::waitingForHost(const std::string& hostName) {
    observers_.assign(joinStatus_, "Waiting for " + hostName + " to accept\u2026",
                      Field::joinStatus);
}

void LanLobby::setJoinRequests(std::vector<HostSession::JoinRequest> requests) {
    observers_.assign(joinRequests_, std::move(requests), Field::joinRequests);
}

void LanLobby::requestAutoJoin() {
    observers_.assign(autoJoinPending_, true, Field::autoJoinPending);
}

// Clears the pending auto-join before stopping the browser, so a list published while it stops
// cannot start a join after the window has closed.
void LanLobby::windowClosed() {
    observers_.assign(autoJoinPending_, false, Field::autoJoinPending);
    browser_->stop();
    // Forgets the hosted match's session, so a later browse lists every game again.
    browser_->setIgnoredSessionID(std::nullopt);
    observers_.assign(joinRequests_, {}, Field::joinRequests);
    observers_.assign(discovered_, {}, Field::discovered);
}

void LanLobby::browserDidUpdate(const std::vector<DiscoveredSession>& sessions) {
    // Lists that arrive while the owner is not listening are dropped completely: neither
    // `discovered_` nor the auto-join sees them.
    if (!hooks_.isListening()) return;
    observers_.assign(discovered_, sessions, Field::discovered);
    if (!autoJoinPending_) return;
    // Picks the first session in list order whose `isJoinable()` is true. For example, in the list
    // old, open, later, the session "open" wins even though "later" is also listed.
    for (const DiscoveredSession& session : sessions) {
        if (session.isJoinable()) {
            // Cleared before `join`, so the auto-join happens only once, even if joining causes a
            // new list to be published into this method.
            observers_.assign(autoJoinPending_, false, Field::autoJoinPending);
            // Copies: joining stops the browser, which may publish an empty list.
            const SessionEndpoint endpoint = session.endpoint;
            const std::string name = session.name;
            hooks_.join(endpoint, name);
            return;
        }
    }
}

std::string_view LanLobby::name(GameBrowserStatus status) {
    switch (status) {
    case GameBrowserStatus::stopped:
        return "stopped";
    case GameBrowserStatus::scanning:
        return "scanning";
    case GameBrowserStatus::localNetworkDenied:
        return "localNetworkDenied";
    case GameBrowserStatus::failed:
        return "failed";
    }
    // Reached only for a value outside the listed enumerators, which is then named as stopped.
    return "stopped";
}

}  // namespace rf
