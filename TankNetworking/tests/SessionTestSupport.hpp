#pragma once

// Helpers shared by the session tests: a host session or a client session over an
// in-memory network with a hand-driven clock, and raw peers that speak the protocol
// byte by byte so a test can send exactly what it wants and read exactly what came back.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TankNetworking/Sessions/AckTracker.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
#include "TankNetworking/Sessions/SessionScheduler.hpp"
#include "TankNetworking/Transport/MemoryNetwork.hpp"
#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankNetworking/Wire/SessionMessages.hpp"
#include "TankNetworking/Wire/WireCodec.hpp"
#include "TankSimulation/World.hpp"

namespace rf::testing {

inline World makeWorld(std::int64_t tankCount) {
    return World(Arena::standard(), TankTuning::standard, MatchRules::standard, tankCount);
}

inline Player player(std::int64_t id, std::string name, Player::Kind kind) {
    return Player{TankID{id}, std::move(name), id, kind};
}

inline std::vector<SessionMessage> decodeAll(const std::vector<Bytes>& messages) {
    std::vector<SessionMessage> decoded;
    for (const auto& bytes : messages) {
        decoded.push_back(WireCodec::decodeSessionMessage(bytes));
    }
    return decoded;
}

template <typename Case>
std::vector<Case> only(const std::vector<SessionMessage>& messages) {
    std::vector<Case> found;
    for (const auto& message : messages) {
        if (const auto* value = message.as<Case>()) {
            found.push_back(*value);
        }
    }
    return found;
}

// A client end that speaks the protocol by hand.
struct RawPeer {
    explicit RawPeer(std::shared_ptr<ClientTransport> transport)
        : transport(std::move(transport)) {}

    std::shared_ptr<ClientTransport> transport;
    AckTracker acks;
    std::vector<SessionMessage> inbox;

    void say(const SessionMessage& message) const { transport->send(WireCodec::encode(message)); }
    void sayBytes(const Bytes& bytes) const { transport->send(bytes); }

    // Everything received since the last call, also kept in `inbox`.
    std::vector<SessionMessage> read() {
        auto received = decodeAll(transport->receive());
        inbox.insert(inbox.end(), received.begin(), received.end());
        return received;
    }

    std::optional<JoinGrant> grant() const {
        for (const auto& message : inbox) {
            if (const auto* accepted = message.as<SessionMessage::JoinAccepted>()) {
                return accepted->grant;
            }
        }
        return std::nullopt;
    }

    // Sends one command packet with the next sequence number of this peer's tracker.
    void sendCommands(std::uint32_t token, std::uint32_t lastSnapshotTick,
                      std::vector<TimedCommand> commands, double now) {
        const auto header = acks.nextHeader(now);
        sendPacket(CommandPacket{DatagramHeader{token, header.sequence, header.ack, header.ackBits},
                                 lastSnapshotTick, std::move(commands)});
    }
    void sendPacket(const CommandPacket& packet) const {
        transport->sendDatagram(WireCodec::encode(GamePacket{packet}));
    }

    std::vector<SnapshotPacket> snapshots() const {
        std::vector<SnapshotPacket> found;
        for (const auto& bytes : transport->receiveDatagrams()) {
            auto packet = WireCodec::decodeGamePacket(bytes);
            if (const auto* snapshot = packet.as<SnapshotPacket>()) {
                found.push_back(*snapshot);
            }
        }
        return found;
    }
};

// A host end that speaks the protocol by hand, for client tests.
struct RawHost {
    explicit RawHost(std::shared_ptr<HostTransport> transport) : transport(std::move(transport)) {}

    std::shared_ptr<HostTransport> transport;
    std::shared_ptr<ReliableChannel> channel;
    AckTracker acks;

    // Takes the first connection that arrived.
    bool acceptOne() {
        for (auto& accepted : transport->acceptChannels()) {
            if (!channel) {
                channel = accepted;
            }
        }
        return channel != nullptr;
    }
    void say(const SessionMessage& message) const { channel->send(WireCodec::encode(message)); }
    void sayBytes(const Bytes& bytes) const { channel->send(bytes); }
    std::vector<SessionMessage> read() const { return decodeAll(channel->receive()); }
};

// A client transport whose link state, received messages and received datagrams the test
// sets directly, and which keeps everything the session sent.
class ScriptedClientTransport final : public ClientTransport {
public:
    LinkState link = LinkState::connecting();
    std::vector<Bytes> incoming;
    std::vector<Bytes> incomingDatagrams;
    std::vector<Bytes> sent;
    std::vector<Bytes> sentDatagrams;
    std::optional<std::uint16_t> datagramPort;
    int connects = 0;
    int closes = 0;

    LinkState linkState() const override { return link; }
    void connect() override { ++connects; }
    void send(std::span<const std::uint8_t> message) override {
        if (link.isReady()) {
            sent.emplace_back(message.begin(), message.end());
        }
    }
    std::vector<Bytes> receive() override { return std::exchange(incoming, {}); }
    void openDatagramChannel(std::uint16_t port) override { datagramPort = port; }
    void sendDatagram(std::span<const std::uint8_t> datagram) override {
        if (!datagram.empty()) {
            sentDatagrams.emplace_back(datagram.begin(), datagram.end());
        }
    }
    std::vector<Bytes> receiveDatagrams() override { return std::exchange(incomingDatagrams, {}); }
    void close() override {
        ++closes;
        if (!link.isFailed()) {
            link = LinkState::closed();
        }
    }

    void deliver(const SessionMessage& message) { incoming.push_back(WireCodec::encode(message)); }
    void deliverDatagram(const SnapshotPacket& packet) {
        incomingDatagrams.push_back(WireCodec::encode(GamePacket{packet}));
    }
    // Everything sent since the last call, decoded.
    std::vector<SessionMessage> takeSent() { return decodeAll(std::exchange(sent, {})); }
    std::vector<CommandPacket> takeCommandPackets() {
        std::vector<CommandPacket> packets;
        for (const auto& bytes : std::exchange(sentDatagrams, {})) {
            packets.push_back(*WireCodec::decodeGamePacket(bytes).as<CommandPacket>());
        }
        return packets;
    }
};

inline std::ostream& operator<<(std::ostream& out, const TankCommand& command) {
    return out << "{" << command.throttle << ", " << command.steer << ", " << command.turretRate
               << ", " << command.turretDelta << ", " << command.fire << "}";
}

// The game session's part on the host: admits every request as the next free tank (or, with
// `autoAccept` off, keeps it waiting for `admit`), steps the one world with the remote
// commands and hands the result back.
struct HostedMatch {
    HostedMatch(std::shared_ptr<HostTransport> transport, MatchRules rules)
        : world(Arena::standard(), TankTuning::standard, rules, 1),
          scheduler(std::make_shared<ManualScheduler>()),
          host(HostSession::Configuration("Hosty", std::nullopt, false, 4242), std::move(transport),
               scheduler) {
        host.onEvent = [this](const HostSession::Event& event) {
            if (const auto* requested = std::get_if<HostSession::JoinRequested>(&event)) {
                if (autoAccept) {
                    admit(requested->request.id);
                } else {
                    waitingRequests.push_back(requested->request.id);
                }
            } else if (std::holds_alternative<HostSession::PlayerLeft>(event)) {
                ++playersLeft;
            }
        };
        host.start();
        host.setLocalPlayers({player(0, "Hosty", Player::Kind::host)});
    }

    // Accepts the request as the next free tank.
    bool admit(std::int64_t requestID) {
        World next = world;
        const TankID id = *next.availableTankID();
        next.addTank(id, id.rawValue);
        if (!host.accept(requestID, id, id.rawValue, next)) {
            return false;
        }
        world = next;
        return true;
    }

    void frame(double now, const TankCommand& own) {
        scheduler->advance(now);
        host.update(now);
        TankCommands commands = host.commands(world.tick);
        commands[TankID{0}] = own;
        const auto events = world.step(commands);
        host.sendSnapshots(world, events, now);
    }

    World world;
    std::shared_ptr<ManualScheduler> scheduler;
    HostSession host;
    bool autoAccept = true;
    // The requests raised while `autoAccept` was off, oldest first.
    std::vector<std::int64_t> waitingRequests;
    int playersLeft = 0;
};

}  // namespace rf::testing
