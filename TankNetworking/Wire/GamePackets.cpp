// Game packets, one per datagram of at most 1400 bytes, after the 4-byte message header
// (WireProtocol.hpp). Both start with the datagram header:
//   offset 4   u32 token, offset 8 u16 sequence, offset 10 u16 ack, offset 12 u32 ackBits
// Command packet (kind 0x20):
//   offset 16  u32 lastSnapshotTick
//   offset 20  u8  command count C, 0...3
//   offset 21  C × (u32 tick, 8-byte command), oldest first, strictly increasing ticks
// Snapshot packet (kind 0x21):
//   offset 16  u32 ackedCommandTick
//   offset 20  u32 appliedCommandTick
//   offset 24  world snapshot: head, tank count and tanks, shell count and shells
//   then       u8 event count E, E × (u32 tick, event), non-decreasing ticks
// Value forms are in WireValues.cpp.

#include "TankNetworking/Wire/GamePackets.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <type_traits>

#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/ByteWriter.hpp"
#include "TankNetworking/Wire/WireCodec.hpp"
#include "TankNetworking/Wire/WireError.hpp"
#include "TankNetworking/Wire/WireValidation.hpp"
#include "TankNetworking/Wire/WireValues.hpp"

namespace rf::WireCodec {

namespace {

constexpr std::size_t maxDatagramSize = static_cast<std::size_t>(WireProtocol::maxDatagramSize);
constexpr std::size_t commandsPerPacket = static_cast<std::size_t>(WireProtocol::commandsPerPacket);
constexpr std::size_t shellsPerSnapshot = static_cast<std::size_t>(WireProtocol::shellsPerSnapshot);
// The message header before every packet's own fields: magic, version and kind.
constexpr std::size_t messageHeaderSize = 4;
// The event count is one byte.
constexpr std::size_t maxEventsPerSnapshot = 255;
// The shell count and event count bytes, kept back while the budget is shared out.
constexpr std::size_t countBytes = 2;
// Everything of a command packet but its commands, and one timed command.
constexpr std::size_t commandPacketHeadSize = 21;
constexpr std::size_t timedCommandSize = 12;
// Shells and events are encoded once each, newest first, into this scratch space to learn
// their sizes; it is kept per thread so the per-tick path does not allocate.
constexpr std::size_t scratchCapacity = 8192;
constexpr float maxNormalComponent = std::bit_cast<float>(0x3F8020C5u);  // 1.001

void writeDatagramHeader(const DatagramHeader& header, ByteWriter& writer) {
    writer.write(header.token);
    writer.write(header.sequence);
    writer.write(header.ack);
    writer.write(header.ackBits);
}

DatagramHeader readDatagramHeader(ByteReader& reader) {
    DatagramHeader header;
    header.token = reader.readUInt32();
    header.sequence = reader.readUInt16();
    header.ack = reader.readUInt16();
    header.ackBits = reader.readUInt32();
    return header;
}

void writeCommandPacket(const CommandPacket& packet, ByteWriter& writer) {
    writeHeader(MessageKind::command, writer);
    writeDatagramHeader(packet.header, writer);
    writer.write(packet.lastSnapshotTick);
    const std::size_t count = std::min(packet.commands.size(), commandsPerPacket);
    writer.write(static_cast<std::uint8_t>(count));
    for (auto timed = packet.commands.end() - static_cast<std::ptrdiff_t>(count);
         timed != packet.commands.end(); ++timed) {
        writer.write(timed->tick);
        WireValues::write(writer, timed->command);
    }
    if (writer.size() > maxDatagramSize) {
        throw WireError::datagramTooLarge();
    }
}

std::vector<std::uint8_t> encodeCommandPacket(const CommandPacket& packet) {
    ByteWriter writer(
        static_cast<std::int64_t>(commandPacketHeadSize + commandsPerPacket * timedCommandSize));
    writeCommandPacket(packet, writer);
    return std::move(writer).takeBytes();
}

ByteWriter& scratchWriter() {
    thread_local ByteWriter scratch(static_cast<std::int64_t>(scratchCapacity));
    scratch.clear();
    return scratch;
}

// Where one encoded element sits in the scratch space.
struct Piece {
    std::size_t offset = 0;
    std::size_t size = 0;
};

std::size_t encodeInto(ByteWriter& scratch, const TimedEvent& timed) {
    const std::size_t before = scratch.size();
    scratch.write(timed.tick);
    WireValues::write(scratch, timed.event);
    return scratch.size() - before;
}

// Chooses, newest first, the elements that fit `budget`: it stops at the first that does
// not fit, so what is sent is always a run of the newest. Returns how many were chosen;
// `pieces` holds them newest first.
template <typename Element, std::size_t Capacity, typename EncodeOne>
std::size_t chooseNewest(const std::vector<Element>& elements, std::size_t limit,
                         std::size_t budget, std::array<Piece, Capacity>& pieces,
                         std::size_t& usedBytes, ByteWriter& scratch, EncodeOne encodeOne) {
    const std::size_t candidates = std::min(elements.size(), limit);
    std::size_t chosen = 0;
    usedBytes = 0;
    for (std::size_t k = 0; k < candidates; ++k) {
        const Element& element = elements[elements.size() - 1 - k];
        const std::size_t offset = scratch.size();
        const std::size_t size = encodeOne(scratch, element);
        if (size > budget - usedBytes) {
            break;
        }
        usedBytes += size;
        pieces[chosen++] = Piece{offset, size};
    }
    return chosen;
}

template <std::size_t Capacity>
void appendOldestFirst(ByteWriter& writer, const ByteWriter& scratch,
                       const std::array<Piece, Capacity>& pieces, std::size_t count) {
    writer.write(static_cast<std::uint8_t>(count));
    const std::span<const std::uint8_t> encoded(scratch.bytes());
    for (std::size_t k = count; k-- > 0;) {
        writer.append(encoded.subspan(pieces[k].offset, pieces[k].size));
    }
}

// The fields of a snapshot packet that differ per receiver, from offset 4 on.
void writeReceiverFields(const DatagramHeader& header, std::uint32_t ackedCommandTick,
                         std::uint32_t appliedCommandTick, ByteWriter& writer) {
    writeDatagramHeader(header, writer);
    writer.write(ackedCommandTick);
    writer.write(appliedCommandTick);
}

void writeSnapshotPacket(const DatagramHeader& header, std::uint32_t ackedCommandTick,
                         std::uint32_t appliedCommandTick, const WorldSnapshot& snapshot,
                         const std::vector<TimedEvent>& events, ByteWriter& writer) {
    writeHeader(MessageKind::snapshot, writer);
    writeReceiverFields(header, ackedCommandTick, appliedCommandTick, writer);
    WireValues::writeSnapshotHeadAndTanks(writer, snapshot);
    if (writer.size() > maxDatagramSize - countBytes) {
        throw WireError::datagramTooLarge();
    }
    const std::size_t budget = maxDatagramSize - countBytes - writer.size();
    ByteWriter& scratch = scratchWriter();

    // The newest event says what just happened; it keeps its room even if shells must go.
    std::size_t reserved = 0;
    if (!events.empty()) {
        const std::size_t size = encodeInto(scratch, events.back());
        reserved = size <= budget ? size : 0;
        scratch.clear();
    }

    std::array<Piece, shellsPerSnapshot> shellPieces;
    std::size_t shellBytes = 0;
    const std::size_t shellCount =
        chooseNewest(snapshot.shells, shellsPerSnapshot, budget - reserved, shellPieces, shellBytes,
                     scratch, [](ByteWriter& into, const Shell& shell) {
                         const std::size_t before = into.size();
                         WireValues::write(into, shell);
                         return into.size() - before;
                     });

    std::array<Piece, maxEventsPerSnapshot> eventPieces;
    std::size_t eventBytes = 0;
    const std::size_t eventCount = chooseNewest(events, maxEventsPerSnapshot, budget - shellBytes,
                                                eventPieces, eventBytes, scratch, encodeInto);

    appendOldestFirst(writer, scratch, shellPieces, shellCount);
    appendOldestFirst(writer, scratch, eventPieces, eventCount);
    if (writer.size() > maxDatagramSize) {
        throw WireError::datagramTooLarge();
    }
}

std::vector<std::uint8_t> encodeSnapshotPacket(const SnapshotPacket& packet) {
    // Room for the whole datagram, so filling the budget never reallocates.
    ByteWriter writer(WireProtocol::maxDatagramSize);
    writeSnapshotPacket(packet.header, packet.ackedCommandTick, packet.appliedCommandTick,
                        packet.snapshot, packet.events, writer);
    return std::move(writer).takeBytes();
}

void readCommandPacket(ByteReader& reader, CommandPacket& packet) {
    packet.commands.clear();
    packet.header = readDatagramHeader(reader);
    packet.lastSnapshotTick = reader.readUInt32();
    const std::uint8_t count = reader.readUInt8();
    if (count > commandsPerPacket) {
        throw WireError::malformed("command count");
    }
    packet.commands.reserve(count);
    for (int i = 0; i < count; ++i) {
        TimedCommand timed;
        timed.tick = reader.readUInt32();
        timed.command = WireValues::readTankCommand(reader);
        if (!packet.commands.empty() && timed.tick <= packet.commands.back().tick) {
            throw WireError::malformed("command tick order");
        }
        packet.commands.push_back(timed);
    }
}

void validateEventValues(const WorldEvent& event) {
    if (const auto* impact = event.as<WorldEvent::ShellImpact>()) {
        validatePosition(impact->position);
        if (!(std::fabs(impact->normal.x) <= maxNormalComponent) ||
            !(std::fabs(impact->normal.y) <= maxNormalComponent)) {
            throw WireError::malformed("impact normal");
        }
    } else if (const auto* hit = event.as<WorldEvent::ShellHitTank>()) {
        validatePosition(hit->position);
    }
}

void readSnapshotPacket(ByteReader& reader, SnapshotPacket& packet) {
    packet.events.clear();
    packet.header = readDatagramHeader(reader);
    packet.ackedCommandTick = reader.readUInt32();
    packet.appliedCommandTick = reader.readUInt32();
    WireValues::readWorldSnapshot(reader, packet.snapshot);
    // In 64 bits: a snapshot tick near 2^32 must not wrap the window.
    const std::uint64_t tick = packet.snapshot.tick;
    const std::uint64_t acked = packet.ackedCommandTick;
    const std::uint64_t applied = packet.appliedCommandTick;
    if (applied > acked || applied > tick ||
        acked > tick + static_cast<std::uint64_t>(WireProtocol::ackWindow)) {
        throw WireError::malformed("command acknowledgement ticks");
    }
    const std::uint8_t count = reader.readUInt8();
    packet.events.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t eventTick = reader.readUInt32();
        WorldEvent event = WireValues::readWorldEvent(reader);
        if (eventTick > tick || (!packet.events.empty() && eventTick < packet.events.back().tick)) {
            throw WireError::malformed("event tick order");
        }
        validateEventValues(event);
        packet.events.push_back(TimedEvent{eventTick, std::move(event)});
    }
}

}  // namespace

std::vector<std::uint8_t> encode(const GamePacket& packet) {
    if (const auto* command = packet.as<CommandPacket>()) {
        return encodeCommandPacket(*command);
    }
    return encodeSnapshotPacket(*packet.as<SnapshotPacket>());
}

std::vector<std::uint8_t> encodeOrEmpty(const GamePacket& packet) {
    try {
        return encode(packet);
    } catch (const WireError&) {
        return {};
    }
}

bool encodeInto(const CommandPacket& packet, ByteWriter& writer) {
    writer.clear();
    try {
        writeCommandPacket(packet, writer);
    } catch (const WireError&) {
        writer.clear();
        return false;
    }
    return true;
}

GamePacket decodeGamePacket(std::span<const std::uint8_t> bytes) {
    GamePacket packet{CommandPacket{}};
    decodeGamePacket(bytes, packet);
    return packet;
}

void decodeGamePacket(std::span<const std::uint8_t> bytes, GamePacket& into) {
    if (bytes.size() > maxDatagramSize) {
        throw WireError::datagramTooLarge();
    }
    ByteReader reader(bytes);
    const MessageKind kind = readHeader(reader);
    if (!isGamePacketKind(kind)) {
        throw WireError::malformed("session message on the datagram channel");
    }
    if (kind == MessageKind::command) {
        auto* packet = std::get_if<CommandPacket>(&into.payload);
        readCommandPacket(reader,
                          packet != nullptr ? *packet : into.payload.emplace<CommandPacket>());
    } else {
        auto* packet = std::get_if<SnapshotPacket>(&into.payload);
        readSnapshotPacket(reader,
                           packet != nullptr ? *packet : into.payload.emplace<SnapshotPacket>());
    }
    if (!reader.isAtEnd()) {
        throw WireError::malformed("trailing bytes");
    }
}

}  // namespace rf::WireCodec

namespace rf {

void SnapshotPacketEncoder::encodeBody(const WorldSnapshot& snapshot,
                                       const std::vector<TimedEvent>& events) {
    body_.clear();
    packet_.clear();
    // Placeholder receiver fields; every packet() rewrites them.
    WireCodec::writeSnapshotPacket(DatagramHeader{}, 0, 0, snapshot, events, body_);
    const auto bytes = body_.bytes();
    packet_.assign(bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> SnapshotPacketEncoder::packet(const DatagramHeader& header,
                                                            std::uint32_t ackedCommandTick,
                                                            std::uint32_t appliedCommandTick) {
    if (packet_.empty()) {
        return {};  // no body, or the last one failed: nothing to send
    }
    receiverFields_.clear();
    WireCodec::writeReceiverFields(header, ackedCommandTick, appliedCommandTick, receiverFields_);
    const auto fields = receiverFields_.bytes();
    std::copy(fields.begin(), fields.end(),
              packet_.begin() + static_cast<std::ptrdiff_t>(WireCodec::messageHeaderSize));
    return packet_;
}

}  // namespace rf
