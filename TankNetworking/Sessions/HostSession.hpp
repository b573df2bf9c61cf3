#pragma once

// The host's side of a network match: listens for players, keeps one record per stream
// connection, admits or refuses join requests, feeds the joined players' commands into
// the host's world and sends them snapshots of it. It never steps the world: the owner
// steps it and tells the session the tick, asks for the remote commands before the step
// and hands over the result after it.
//
// Everything runs on the main thread inside the owner's calls; nothing happens on its own.
// Events reach the owner synchronously through `onEvent`, and the owner may accept,
// decline, kick, stop or even release the session from inside one: every operation that
// raises an event re-checks that the session is still alive and running afterwards.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "TankNetworking/Sessions/AckTracker.hpp"
#include "TankNetworking/Sessions/CommandBuffer.hpp"
#include "TankNetworking/Sessions/DroppedDatagrams.hpp"
#include "TankNetworking/Sessions/FixedRing.hpp"
#include "TankNetworking/Sessions/SessionScheduler.hpp"
#include "TankNetworking/Transport/Transport.hpp"
#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankNetworking/Wire/SessionMessages.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"
#include "TankSimulation/World.hpp"

namespace rf {

class HostSession final {
public:
    struct Configuration {
        std::string hostName;
        // Most human players (host and remote players; bots do not count).
        std::int64_t maxPlayers = WireProtocol::defaultMaxPlayers;
        // Stream port to listen on; absent means any free port.
        std::optional<std::uint16_t> port;
        bool advertise = false;
        // Never 0; advertised and sent in every join grant.
        std::uint32_t sessionID = 0;

        // Keeps the host name as the name rule makes it (PlayerName::cleaned).
        Configuration(std::string_view hostName, std::optional<std::uint16_t> port, bool advertise,
                      std::uint32_t sessionID);

        bool operator==(const Configuration&) const = default;
    };

    struct JoinRequest {
        std::int64_t id = 0;
        std::string playerName;

        bool operator==(const JoinRequest&) const = default;
    };

    // A connection said hello and waits for the host's decision.
    struct JoinRequested {
        JoinRequest request;
        bool operator==(const JoinRequested&) const = default;
    };
    // The join request with this id is gone, whatever the cause.
    struct JoinWithdrawn {
        std::int64_t requestID = 0;
        bool operator==(const JoinWithdrawn&) const = default;
    };
    // A request was accepted; the player is in the roster.
    struct PlayerJoined {
        Player player;
        bool operator==(const PlayerJoined&) const = default;
    };
    // A joined player left the match.
    struct PlayerLeft {
        Player player;
        std::string reason;
        bool operator==(const PlayerLeft&) const = default;
    };
    using Event = std::variant<JoinRequested, JoinWithdrawn, PlayerJoined, PlayerLeft>;

    // Time limits in seconds. Every test is strictly greater than: a value exactly at the
    // limit does not trigger yet.
    static constexpr double helloLimit = WireProtocol::connectTimeout;
    static constexpr double streamSilenceLimit = WireProtocol::silenceTimeout;
    static constexpr double gameplaySilenceLimit = WireProtocol::silenceTimeout;
    static constexpr double commandHoldLimit = WireProtocol::commandTimeout;
    // A refused, declined or kicked peer keeps its stream this long, so the message that
    // says why reaches it before the connection goes.
    static constexpr double closingGrace = 1.0;
    // Likewise for the end-of-session message after a stop.
    static constexpr double closeAfterStop = 0.3;
    // Events of this many recent steps travel in every snapshot, so a lost snapshot loses
    // no event.
    static constexpr std::size_t eventHistoryLength =
        static_cast<std::size_t>(WireProtocol::historyLength);

    // The source of datagram tokens: 32 uniformly random bits per call. Tests inject a
    // scripted one; the default is the system's cryptographic random source.
    using RandomSource = std::function<std::uint32_t()>;

    HostSession(Configuration configuration, std::shared_ptr<HostTransport> transport,
                std::shared_ptr<SessionScheduler> scheduler, RandomSource random = {});
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Set by the owner; called synchronously from inside the operation that raises it.
    std::function<void(const Event&)> onEvent;

    const Configuration& configuration() const { return configuration_; }
    const Roster& roster() const { return roster_; }
    bool isRunning() const { return isRunning_; }

    // Starts listening and, when configured, advertising. Throws TransportError: the
    // player limit outside 1...32, or whatever the transport's listen throws.
    void start();
    // Ends the session for everyone: every client is told the reason and its stream is
    // closed 0.3 s later. Does nothing when not running.
    void stop(std::string_view reason);
    // The per-frame work: accepts connections, drains messages and datagrams, applies
    // every time-out. Does nothing when not running.
    void update(double now);

    std::optional<std::uint16_t> listeningPort() const { return transport_->tcpPort(); }
    std::optional<std::uint16_t> datagramPort() const { return transport_->udpPort(); }
    bool hasJoinedClients() const;
    std::vector<Player> remotePlayers() const;
    std::vector<JoinRequest> pendingJoinRequests() const;

    // Admits a pending request as the remote player of `tankID`. `world` must already hold
    // exactly the tanks of the resulting roster, the new one included, with their teams.
    // False when the request is not pending (nothing happens) or the checks fail (the
    // request is then declined).
    bool accept(std::int64_t requestID, TankID tankID, std::int64_t team, const World& world,
                std::optional<std::vector<Player>> localPlayers = std::nullopt);
    void decline(std::int64_t requestID, std::string_view reason);
    void kick(TankID tankID, std::string_view reason);
    // The host's own player and the bots; false, changing nothing, beyond 32 players.
    bool setLocalPlayers(std::vector<Player> players);

    // One command per joined player's tank for the step that starts at `tick`.
    TankCommands commands(std::uint64_t tick);
    // The same into the caller's map: sets each joined player's tank's entry and leaves the
    // others, so an owner that keeps the map (with its bots' commands) steps without
    // allocating.
    void commands(std::uint64_t tick, TankCommands& into);
    // Records the step's events and, on every third tick, sends every joined client whose
    // datagram path is bound a snapshot.
    void sendSnapshots(const World& world, const std::vector<WorldEvent>& events, double now);

    // The command datagrams thrown away so far, by reason.
    const DroppedDatagrams& droppedDatagrams() const { return dropped_; }

private:
    struct Client;
    using ClientPtr = std::shared_ptr<Client>;

    struct TimedEvents {
        std::uint64_t tick = 0;
        std::vector<WorldEvent> events;
    };

    // The client list as it stood when a pass over it began, in storage kept between passes.
    class VisitList;

    bool raise(const Event& event);
    std::uint32_t makeToken();
    bool isListed(const ClientPtr& client) const;
    ClientPtr pendingClient(std::int64_t requestID) const;
    void handleMessage(std::span<const std::uint8_t> bytes, const ClientPtr& client, double now);
    void handleHello(const std::string& playerName, const ClientPtr& client);
    void handleDatagram(const ReceivedDatagram& datagram, double now);
    void applyTimeouts(double now);
    void remove(const ClientPtr& client, const std::string& reason, double now);
    void discard(const ClientPtr& client);
    void rebuildRoster();
    void sendRosterToJoinedClients();
    void updateAdvertisement();
    Advertisement advertisement() const;
    static void send(const ClientPtr& client, const SessionMessage& message);

    Configuration configuration_;
    Roster roster_;
    bool isRunning_ = false;
    std::shared_ptr<HostTransport> transport_;
    std::shared_ptr<SessionScheduler> scheduler_;
    RandomSource random_;
    std::vector<ClientPtr> clients_;
    std::vector<Player> localPlayers_;
    std::int64_t nextRequestID_ = 1;
    FixedRing<TimedEvents, eventHistoryLength> eventHistory_;
    std::optional<std::int64_t> eventHistoryRound_;
    // Storage reused by every snapshot tick.
    WorldSnapshot snapshot_;
    std::vector<TimedEvent> snapshotEvents_;
    SnapshotPacketEncoder snapshotEncoder_;
    std::vector<ClientPtr> spareVisitList_;
    GamePacket receivedPacket_{CommandPacket{}};
    double lastUpdateTime_ = 0.0;
    std::uint64_t simulationTick_ = 0;
    DroppedDatagrams dropped_;
    // Cleared when the session is destroyed; operations that call out hold a copy and stop
    // touching the session once it reads false.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rf
