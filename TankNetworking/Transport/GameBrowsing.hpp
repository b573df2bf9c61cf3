#pragma once

// The app model's view of the game browser: the list of matches found on the network, the
// browser's status, and starting and stopping it. Only GameBrowser implements it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Logging/ObserverList.hpp"
#include "TankNetworking/Transport/Transport.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"

namespace rf {

// One match found on the network.
struct DiscoveredSession {
    // The session identifier in decimal, "-", then the service instance name with its
    // controls escaped (text::withControlsEscaped).
    std::string id;
    // The host's name from the TXT record, else the service instance name, as the name rule
    // makes it (PlayerName::cleaned): at most 24 characters, nothing that moves its line.
    std::string name;
    std::uint32_t sessionID = 0;
    std::int64_t players = 0;
    std::int64_t maxPlayers = 0;
    std::uint8_t protocolVersion = 0;
    // Always the service case.
    SessionEndpoint endpoint = SessionEndpoint::service(ServiceEndpoint{}, false);

    bool operator==(const DiscoveredSession&) const = default;

    // Speaks this build's protocol version, and advertises counts that a game of that version
    // can have: at least one seat and at most as many as a roster holds (32), and no fewer
    // players than none nor more than seats. Other counts come from no game this build can
    // join, and are never shown as sent.
    bool isCompatible() const {
        return protocolVersion == WireProtocol::version && maxPlayers >= 1 &&
               maxPlayers <= WireProtocol::maxTanks && players >= 0 && players <= maxPlayers;
    }
    bool isFull() const { return players >= maxPlayers; }
    // The one rule for whether a player may ask to join: compatible and not full.
    bool isJoinable() const { return isCompatible() && !isFull(); }
    bool isPeerToPeer() const { return endpoint.isPeerToPeer(); }
};

enum class GameBrowserStatus { stopped, scanning, localNetworkDenied, failed };

class GameBrowsing {
public:
    virtual ~GameBrowsing() = default;

    // Told on the main thread the whole new list each time it changes, and an empty list when
    // stop() clears a list that was not empty.
    ObserverList<const std::vector<DiscoveredSession>&> changed;
    // Told on the main thread each time the status changes to a different value.
    ObserverList<GameBrowserStatus> statusChanged;

    virtual GameBrowserStatus status() const = 0;

    // Sessions with this identifier (this copy's own hosted match) are left out of every
    // list published afterwards.
    virtual std::optional<std::uint32_t> ignoredSessionID() const = 0;
    virtual void setIgnoredSessionID(std::optional<std::uint32_t> sessionID) = 0;

    // Starts browsing unless already browsing.
    virtual void start() = 0;
    // Stops browsing, sets the status to stopped and clears the list.
    virtual void stop() = 0;
};

}  // namespace rf
