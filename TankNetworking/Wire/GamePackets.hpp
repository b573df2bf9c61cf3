#pragma once

// The datagrams of play: the client's command packets and the host's snapshot packets,
// one packet per datagram of at most 1400 bytes. Byte forms are in GamePackets.cpp.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "TankNetworking/Wire/ByteWriter.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"
#include "TankSimulation/TankCommand.hpp"
#include "TankSimulation/World.hpp"
#include "TankSimulation/WorldEvent.hpp"

namespace rf {

struct DatagramHeader {
    std::uint32_t token = 0;     // the client's grant token, in both directions
    std::uint16_t sequence = 0;  // the sender's datagram sequence number
    std::uint16_t ack = 0;       // newest sequence received from the peer
    std::uint32_t ackBits = 0;   // which of the 32 before `ack` were received

    bool operator==(const DatagramHeader&) const = default;
};

struct TimedCommand {
    std::uint32_t tick = 0;  // the simulation tick the command is for
    TankCommand command;

    bool operator==(const TimedCommand&) const = default;
};

// Client to host.
struct CommandPacket {
    DatagramHeader header;
    std::uint32_t lastSnapshotTick = 0;  // newest snapshot the client has received
    std::vector<TimedCommand> commands;  // at most 3, strictly increasing ticks

    bool operator==(const CommandPacket&) const = default;
};

struct TimedEvent {
    std::uint32_t tick = 0;  // the tick in which the event happened
    WorldEvent event;

    bool operator==(const TimedEvent&) const = default;
};

// Host to client.
struct SnapshotPacket {
    DatagramHeader header;
    std::uint32_t ackedCommandTick = 0;    // newest command tick received from this client
    std::uint32_t appliedCommandTick = 0;  // newest command tick of this client applied
    WorldSnapshot snapshot;
    std::vector<TimedEvent> events;  // non-decreasing ticks, none after the snapshot's

    bool operator==(const SnapshotPacket&) const = default;
};

struct GamePacket {
    std::variant<CommandPacket, SnapshotPacket> payload;

    GamePacket(CommandPacket packet) : payload(std::move(packet)) {}
    GamePacket(SnapshotPacket packet) : payload(std::move(packet)) {}

    MessageKind kind() const {
        return payload.index() == 0 ? MessageKind::command : MessageKind::snapshot;
    }
    template <typename Packet>
    const Packet* as() const {
        return std::get_if<Packet>(&payload);
    }

    bool operator==(const GamePacket&) const = default;
};

namespace WireCodec {

// The packet as one datagram. A snapshot packet always carries every tank and fills the
// rest with the newest shells and events that fit, room for the newest event first.
// Throws WireError: `datagramTooLarge`, `unsupportedTankCount` above 32 tanks, `malformed`
// ("tank id out of range").
std::vector<std::uint8_t> encode(const GamePacket& packet);
// The same, but any failure gives an empty array.
std::vector<std::uint8_t> encodeOrEmpty(const GamePacket& packet);

// A command packet into `writer` (cleared first), so a sender that keeps the writer sends
// every tick without allocating. False, leaving nothing to send, when it cannot be encoded.
bool encodeInto(const CommandPacket& packet, ByteWriter& writer);

// Refuses anything but one whole, valid game packet of at most 1400 bytes. Token and
// acknowledgement fields are not checked against anything; the sessions do that.
GamePacket decodeGamePacket(std::span<const std::uint8_t> bytes);
// The same into `into`, reusing the lists of the packet it holds when the kind matches, so a
// receiver that keeps its packet decodes every tick with few or no allocations. After a
// throw, `into` holds a valid packet of no meaning.
void decodeGamePacket(std::span<const std::uint8_t> bytes, GamePacket& into);

}  // namespace WireCodec

// One snapshot packet for many receivers. Only the datagram header and the two command
// ticks differ between receivers, and they have fixed widths, so the choice of shells and
// events and every byte after them are the same for all: the body is encoded once per tick
// and each receiver's packet rewrites those 20 bytes. The bytes are exactly those of
// WireCodec::encode. Storage is kept between ticks.
class SnapshotPacketEncoder final {
public:
    // Throws WireError as WireCodec::encode does.
    void encodeBody(const WorldSnapshot& snapshot, const std::vector<TimedEvent>& events);
    // The whole packet for one receiver, valid until the next call; empty when there is no
    // body (none encoded yet, or the last one failed).
    std::span<const std::uint8_t> packet(const DatagramHeader& header,
                                         std::uint32_t ackedCommandTick,
                                         std::uint32_t appliedCommandTick);

private:
    ByteWriter body_;
    std::vector<std::uint8_t> packet_;
    ByteWriter receiverFields_;
};

}  // namespace rf
