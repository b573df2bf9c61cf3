#pragma once

// The client role of a network match: connects to a host, says hello, waits for the
// host's decision, takes the join grant, then predicts its own tank ahead of the host,
// reconciles with every snapshot and draws the other tanks interpolated a little in the
// past. Every failure becomes a final state with a reason the player can read; nothing
// is thrown to the caller. A reason the host sent is shown as the rule for a peer's text
// makes it (PeerText::reason), and every name it sent as the name rule does.
//
// Everything runs on the main thread inside the owner's calls. Events reach the owner
// synchronously through `onEvent`, and the owner may leave or even release the session
// from inside one: every operation that raises an event re-checks afterwards that the
// session still exists and has not finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Logging/Lifetime.hpp"
#include "TankNetworking/Sessions/AckTracker.hpp"
#include "TankNetworking/Sessions/CommandBuffer.hpp"
#include "TankNetworking/Sessions/DroppedDatagrams.hpp"
#include "TankNetworking/Sessions/FixedRing.hpp"
#include "TankNetworking/Transport/Transport.hpp"
#include "TankNetworking/Wire/ByteWriter.hpp"
#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankNetworking/Wire/SessionMessages.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"
#include "TankSimulation/World.hpp"

namespace rf {

class ClientSession final {
public:
    struct State {
        // The reliable link is being opened, or hello went out and no answer came yet.
        struct Connecting {
            bool operator==(const Connecting&) const = default;
        };
        // The host has put the request before its player.
        struct Waiting {
            std::string hostName;
            bool operator==(const Waiting&) const = default;
        };
        struct Joined {
            bool operator==(const Joined&) const = default;
        };
        struct Declined {
            std::string reason;
            bool operator==(const Declined&) const = default;
        };
        // Kick, end of session, loss of the host.
        struct Ended {
            std::string reason;
            bool operator==(const Ended&) const = default;
        };
        // Could not be started, or broke.
        struct Failed {
            std::string reason;
            bool operator==(const Failed&) const = default;
        };
        // The local player left.
        struct Left {
            bool operator==(const Left&) const = default;
        };

        std::variant<Connecting, Waiting, Joined, Declined, Ended, Failed, Left> value;

        static State connecting() { return {Connecting{}}; }
        static State waiting(std::string hostName) { return {Waiting{std::move(hostName)}}; }
        static State joined() { return {Joined{}}; }
        static State declined(std::string reason) { return {Declined{std::move(reason)}}; }
        static State ended(std::string reason) { return {Ended{std::move(reason)}}; }
        static State failed(std::string reason) { return {Failed{std::move(reason)}}; }
        static State left() { return {Left{}}; }

        // declined, ended, failed and left: nothing leaves them.
        bool isFinal() const;
        // "connecting", "waiting", "joined", "declined", "ended", "failed" or "left".
        std::string_view logName() const;
        // The reason of a declined, ended or failed state.
        std::optional<std::string> reason() const;

        bool operator==(const State&) const = default;
    };

    struct StateChanged {
        State state;
        bool operator==(const StateChanged&) const = default;
    };
    struct RosterChanged {
        Roster roster;
        bool operator==(const RosterChanged&) const = default;
    };
    struct RoundStarted {
        std::int64_t round = 0;
        bool operator==(const RoundStarted&) const = default;
    };
    using Event = std::variant<StateChanged, RosterChanged, RoundStarted>;

    // Connection quality for the heads-up display.
    struct Quality {
        double rttMs = 0.0;
        double lossPercent = 0.0;
        // Ticks of this client's commands the host held beyond the tick it just simulated.
        std::int64_t margin = 0;
        double snapshotsPerSecond = 0.0;

        bool operator==(const Quality&) const = default;
    };

    // Time limits in seconds; every test is strictly greater than.
    static constexpr double answerLimit = WireProtocol::connectTimeout;
    static constexpr double hostSilenceLimit = WireProtocol::silenceTimeout;
    static constexpr double gameplaySilenceLimit = WireProtocol::silenceTimeout;
    static constexpr double pingInterval = WireProtocol::pingInterval;

    // Commands run at least this many ticks ahead of the host, so they arrive before the
    // host steps their tick; the round trip is added on top, up to the most that a
    // reconciliation replays.
    static constexpr std::int64_t minimumLead = 2;
    static constexpr std::int64_t maximumLead = 64;
    // A prediction this far ahead of a snapshot is not worth replaying: start over from it.
    static constexpr std::uint32_t resyncThreshold = 65;
    static constexpr std::size_t snapshotCapacity =
        static_cast<std::size_t>(WireProtocol::historyLength);
    static constexpr std::size_t historyCapacity = 64;
    // The lead moves by one tick at most this often, so one late snapshot cannot swing it.
    static constexpr std::uint32_t leadDecisionInterval = 30;
    static constexpr std::int64_t marginTooSmall = 0;
    static constexpr std::int64_t marginTooLarge = 6;
    static constexpr double defaultInterpolationDelayTicks = 6.0;
    // The render clock jumps instead of sliding beyond this many ticks of error.
    static constexpr double renderJumpTicks = 12.0;
    static constexpr double renderSmoothing = 0.05;
    static constexpr double snapshotRateWindow = 1.0;

    ClientSession(std::string_view playerName, std::shared_ptr<ClientTransport> transport);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // The owner's event sink, called synchronously.
    std::function<void(const Event&)> onEvent;
    // How far behind the newest snapshot the other tanks are drawn, in ticks.
    double interpolationDelayTicks = defaultInterpolationDelayTicks;

    const State& state() const { return state_; }
    const Roster& roster() const { return roster_; }
    const std::string& hostName() const { return hostName_; }
    std::optional<TankID> localTankID() const { return localTankID_; }
    const std::optional<Arena>& arena() const { return arena_; }
    const Quality& quality() const { return quality_; }
    std::uint32_t clientTick() const { return clientTick_; }
    bool isFinished() const { return state_.isFinal(); }
    bool isWaitingForHost() const { return std::holds_alternative<State::Waiting>(state_.value); }
    // The snapshot datagrams thrown away so far, by reason.
    const DroppedDatagrams& droppedDatagrams() const { return dropped_; }

    void connect(double now);
    void leave();
    void update(double now);

    // One fixed step with the player's command: rounds it to the wire's steps, predicts
    // and sends. Returns the local tank's own shots of the predicted ticks.
    std::vector<WorldEvent> step(const TankCommand& command, double now);
    // The world to draw, or none before the grant.
    std::optional<World> renderWorld(double now, float alpha);
    // The host's events since the last call, each once.
    std::vector<WorldEvent> takeEvents();

private:
    struct Snapshot {
        std::uint32_t tick = 0;
        double receivedAt = 0.0;
        World world;
    };

    bool raise(const Event& event);
    // Assigns the state, raising stateChanged when it differs; false when the owner
    // released the session from inside the event.
    bool assignState(State state);
    bool finish(State state);
    void sendMessage(const SessionMessage& message);
    void sendPing(double now);
    void handleMessage(std::span<const std::uint8_t> bytes, double now);
    void handleGrant(const JoinGrant& grant, double now);
    void handleDatagram(std::span<const std::uint8_t> bytes, double now);
    void apply(const World& snapshot);
    TimedCommand record(const TimedCommand& command);
    void sendCommandPacket(std::uint32_t lastSnapshotTick, double now);
    void refreshQuality(double now);
    std::uint32_t commandLead() const;

    State state_ = State::connecting();
    Roster roster_;
    std::string hostName_;
    std::optional<TankID> localTankID_;
    std::optional<Arena> arena_;
    Quality quality_;
    std::uint32_t clientTick_ = 0;
    std::shared_ptr<ClientTransport> transport_;
    std::string playerName_;
    std::optional<JoinGrant> grant_;
    AckTracker acks_;
    double connectedAt_ = 0.0;
    bool helloSent_ = false;
    double lastPing_ = 0.0;
    double pingSentAt_ = 0.0;
    double lastReliableHeard_ = 0.0;
    double lastGameplayHeard_ = 0.0;
    double reliableRTT_ = 0.0;
    // Every slot holds a whole world of this match, made once; a new snapshot overwrites
    // only the changing part of the oldest.
    FixedRing<Snapshot, snapshotCapacity> snapshots_;
    std::uint32_t latestSnapshotTick_ = 0;
    DroppedDatagrams dropped_;
    std::vector<double> snapshotTimes_;
    FixedRing<TimedCommand, historyCapacity> history_;
    // Made at the grant, then stepped and overwritten in place.
    std::optional<World> predicted_;
    std::optional<World> previousPredicted_;
    double renderTick_ = 0.0;
    double lastRenderTime_ = 0.0;
    std::int64_t pendingAdjustment_ = 0;
    std::uint32_t lastAdjustmentTick_ = 0;
    std::vector<WorldEvent> pendingEvents_;
    std::uint32_t nextEventTick_ = 0;
    std::int64_t round_ = 0;
    // Storage reused by every step and snapshot.
    TankCommands localCommands_;
    std::vector<WorldEvent> stepEvents_;
    CommandBuffer replay_;
    CommandPacket commandPacket_;
    ByteWriter commandBytes_;
    GamePacket receivedPacket_{SnapshotPacket{}};
    // Ended when the session is destroyed; see the note at the top. No subscription can stand
    // for it: it is the session's own code that must stop once an event's handler released it.
    Lifetime lifetime_;
};

}  // namespace rf
