#pragma once

// The LAN lobby: the games the browser finds on the local network and the browser's state, the
// join requests waiting on the hosted match, what a join under way shows, and the auto-join that
// takes the first open game. It owns the browser; the app model says when it browses. Main
// thread only.
//
// Observers hear of a field only when a write changes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Logging/ObserverList.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
#include "TankNetworking/Transport/GameBrowsing.hpp"

namespace rf {

class LanLobby final {
public:
    // The observable fields, in declaration order.
    enum class Field { discovered, browserStatus, joinRequests, joinStatus, autoJoinPending };

    // What the lobby asks of its owner.
    struct Hooks {
        // Whether a list the browser publishes counts (the window shows and is active).
        std::function<bool()> isListening;
        // Joins the game the auto-join picked.
        std::function<void(const SessionEndpoint& endpoint, const std::string& name)> join;
    };

    // Follows the browser's notices from now on.
    LanLobby(std::shared_ptr<GameBrowsing> browser, Hooks hooks);
    // Stops following the browser, then stops it.
    ~LanLobby();
    LanLobby(const LanLobby&) = delete;
    LanLobby& operator=(const LanLobby&) = delete;

    void startBrowsing();
    void stopBrowsing();
    // The hosted match's own session, left out of the lists from now on; none: nothing is.
    void ignoreSession(std::optional<std::uint32_t> sessionID);

    // A join started toward the game called `name`.
    void connecting(const std::string& name);
    // The host called `hostName` has the join request and decides.
    void waitingForHost(const std::string& hostName);
    void setJoinRequests(std::vector<HostSession::JoinRequest> requests);
    // Joins the first open game the browser finds from now on, once.
    void requestAutoJoin();
    // The window closed: stops browsing and forgets the games, the requests and the auto-join.
    void windowClosed();

    // --- Fields ---------------------------------------------------------------------------

    const std::vector<DiscoveredSession>& discovered() const { return discovered_; }
    GameBrowserStatus browserStatus() const { return browserStatus_; }
    const std::vector<HostSession::JoinRequest>& joinRequests() const { return joinRequests_; }
    const std::string& joinStatus() const { return joinStatus_; }
    bool autoJoinPending() const { return autoJoinPending_; }

    static std::string_view name(GameBrowserStatus status);

    [[nodiscard]] Subscription subscribe(std::function<void(Field)> observer) {
        return observers_.subscribe(std::move(observer));
    }

private:
    void browserDidUpdate(const std::vector<DiscoveredSession>& sessions);

    std::shared_ptr<GameBrowsing> browser_;
    Hooks hooks_;
    ObserverList<Field> observers_;
    std::vector<DiscoveredSession> discovered_;
    GameBrowserStatus browserStatus_ = GameBrowserStatus::stopped;
    std::vector<HostSession::JoinRequest> joinRequests_;
    std::string joinStatus_;
    bool autoJoinPending_ = false;
    Subscription browserNotices_;
};

}  // namespace rf
