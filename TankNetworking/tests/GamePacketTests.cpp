/*
 * Checks the datagram codec for game packets: the exact bytes of command and snapshot packets,
 * round trips through decodeGamePacket into fresh and reused packets, the encoder's refusals, how
 * a snapshot is trimmed to one datagram keeping the newest shells and events, and which malformed
 * inputs the decoder rejects with which WireError. Expected bytes are written as hex text and
 * compared as hex, so a mismatch shows where the bytes differ. The shared SnapshotPacketEncoder is
 * held to WireCodec::encode: a body encoded once must give, for each receiver's header and
 * acknowledgement ticks, the same bytes as encoding that receiver's whole packet.
 */
#include <string>

#include <gtest/gtest.h>

#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankNetworking/Wire/SessionMessages.hpp"
#include "WireFixtures.hpp"
#include "WireTestSupport.hpp"

namespace rf::testing {
namespace {

// Token, sequence, ack and ack bits, in the order DatagramHeader is built elsewhere in these
// tests; every case here shares it, so sampleHeaderHex must change with it.
const DatagramHeader sampleHeader{0x01020304u, 5, 6, 0x80000001u};
constexpr const char* sampleHeaderHex = "04 03 02 01  05 00  06 00  01 00 00 80";

// Body of sampleSnapshot(1, 1) as it follows the two acknowledgement ticks; tank0Hex and shell1Hex
// come from the wire fixtures, so this text must change with them.
const std::string snapshot11Hex =
    std::string("2c 01 00 00  00 00 a0 40  00  01 00  02 00 00 00  01 ") + tank0Hex + " 01 " +
    shell1Hex;

// Pairs an event with the tick it is stamped with; the event is moved in.
TimedEvent timed(std::uint32_t tick, WorldEvent event) {
    return TimedEvent{tick, std::move(event)};
}

// A snapshot packet for the 1-tank, 1-shell sample snapshot at tick 300.
SnapshotPacket sampleSnapshotPacket() {
    // Acknowledged tick 301 and applied tick 299 around snapshot tick 300, with events at 299 and
    // 300, so none of the decoder's tick rules reject it.
    return SnapshotPacket{sampleHeader,
                          301,
                          299,
                          sampleSnapshot(1, 1),
                          {timed(299, WorldEvent::ShellFired{ShellID{1}, TankID{0}}),
                           timed(300, WorldEvent::TankRespawned{TankID{0}})}};
}

TEST(GamePackets, ByteFormsEncodeAndDecodeBack) {
    // The round trip below compares the decoded packet for equality, so these controls must come
    // back from the wire exactly as written.
    const TankCommand fireCommand{64.0f / 127.0f, -1.0f, 0.0f, 0.25f, true};
    // Each case pairs a packet with its full datagram bytes; the empty command list and the
    // snapshot without shells or events pin down the shortest forms.
    const std::pair<GamePacket, std::string> cases[] = {
        {CommandPacket{sampleHeader, 300, {{12, fireCommand}, {13, TankCommand::idle}}},
         std::string("'RF' 02 20 ") + sampleHeaderHex +
             " 2c 01 00 00  02  0c 00 00 00 01 40 81 00 00 00 80 3e  0d 00 00 00 00 00 00 00 00 00 "
             "00 00"},
        {CommandPacket{sampleHeader, 0, {}},
         std::string("'RF' 02 20 ") + sampleHeaderHex + " 00 00 00 00  00"},
        {sampleSnapshotPacket(), std::string("'RF' 02 21 ") + sampleHeaderHex +
                                     " 2d 01 00 00  2b 01 00 00 " + snapshot11Hex +
                                     " 02  2b 01 00 00 00 01 00 00 00 00  2c 01 00 00 06 00"},
        {SnapshotPacket{sampleHeader, 0, 0, sampleSnapshot(1, 0), {}},
         std::string("'RF' 02 21 ") + sampleHeaderHex + " 00 00 00 00  00 00 00 00 " +
             "2c 01 00 00  00 00 a0 40  00  01 00  01 00 00 00  01 " + tank0Hex + " 00 00"},
    };
    // Kept across the cases, as a receiver keeps its packet: decoding into it gives the same
    // packet whatever kind and content it held before.
    GamePacket reused{sampleSnapshotPacket()};
    // One writer for both command cases: its bytes must equal only the current packet's, so
    // encodeInto does not keep what an earlier call wrote.
    ByteWriter commandWriter;
    for (const auto& [packet, expected] : cases) {
        const auto data = WireCodec::encode(packet);
        EXPECT_EQ(hex(data), hex(bytes(expected.c_str())));
        EXPECT_EQ(WireCodec::decodeGamePacket(data), packet);
        // encodeOrEmpty gives the same bytes as encode whenever encode does not throw.
        EXPECT_EQ(WireCodec::encodeOrEmpty(packet), data);
        WireCodec::decodeGamePacket(data, reused);
        EXPECT_EQ(reused, packet);
        if (const auto* command = packet.as<CommandPacket>()) {
            ASSERT_TRUE(WireCodec::encodeInto(*command, commandWriter));
            EXPECT_EQ(hex(commandWriter.bytes()), hex(data));
        }
    }
}

TEST(GamePackets, CommandPacketCarriesTheNewestThree) {
    CommandPacket packet{sampleHeader, 0, {}};
    for (std::uint32_t tick = 10; tick <= 14; ++tick) {
        packet.commands.push_back({tick, TankCommand::idle});
    }
    // Five commands for ticks 10 to 14 go in; only the newest three, 12, 13 and 14, come back,
    // oldest first.
    const GamePacket back = WireCodec::decodeGamePacket(WireCodec::encode(packet));
    const auto& commands = back.as<CommandPacket>()->commands;
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].tick, 12u);
    EXPECT_EQ(commands[1].tick, 13u);
    EXPECT_EQ(commands[2].tick, 14u);
}

TEST(GamePackets, EncoderRefusesWhatCannotBeSent) {
    SnapshotPacket crowded = sampleSnapshotPacket();
    // 33 tanks is one past what a snapshot carries, so encode throws unsupportedTankCount(33) and
    // encodeOrEmpty returns no bytes instead of throwing.
    crowded.snapshot = sampleSnapshot(33, 0);
    EXPECT_EQ(wireErrorOf([&] { WireCodec::encode(crowded); }),
              WireError::unsupportedTankCount(33));
    EXPECT_TRUE(WireCodec::encodeOrEmpty(crowded).empty());

    SnapshotPacket badEvent = sampleSnapshotPacket();
    // A tank id of 256 has no wire form; it sits in the last event, so the check reaches every
    // event in the list.
    badEvent.events.back() = timed(300, WorldEvent::TankRespawned{TankID{256}});
    EXPECT_EQ(wireErrorOf([&] { WireCodec::encode(badEvent); }),
              WireError::malformed("tank id out of range"));
    EXPECT_TRUE(WireCodec::encodeOrEmpty(badEvent).empty());

    // The shared encoder throws alike and then has nothing to hand out.
    SnapshotPacketEncoder encoder;
    // A successful body first, so the empty packet below shows that the failed call dropped it
    // too.
    encoder.encodeBody(sampleSnapshot(1, 1), {});
    EXPECT_EQ(wireErrorOf([&] { encoder.encodeBody(crowded.snapshot, crowded.events); }),
              WireError::unsupportedTankCount(33));
    EXPECT_TRUE(encoder.packet(sampleHeader, 0, 0).empty());
}

// What a snapshot packet keeps when its tanks leave little room.
struct BudgetCase {
    const char* name;
    std::int64_t tanks;
    std::int64_t shells;
    std::vector<TimedEvent> events;
    std::size_t expectedSize;
    std::int64_t firstShellSent;  // ids run up to the newest
    std::size_t shellsSent;
    std::uint32_t firstEventTickSent;  // ticks run up to the newest
    std::size_t eventsSent;
};

TEST(GamePackets, SnapshotFitsTheDatagramKeepingTheNewest) {
    const WorldEvent impact =
        WorldEvent::ShellImpact{ShellID{1}, {0.0f, 0.0f}, {1.0f, 0.0f}};         // 25 bytes timed
    const WorldEvent respawn = WorldEvent::TankRespawned{TankID{0}};             // 6 bytes timed
    const WorldEvent damage = WorldEvent::TankDamaged{TankID{0}, TankID{1}, 1};  // 8 bytes timed
    const WorldEvent hit =
        WorldEvent::ShellHitTank{ShellID{1}, TankID{0}, {0.0f, 0.0f}};  // 18 bytes timed
    std::vector<TimedEvent> manyRespawns;
    // 300 respawns at ticks 0 to 299, more than the 255 events a snapshot keeps.
    for (std::uint32_t i = 0; i < 300; ++i) {
        manyRespawns.push_back(timed(i, respawn));
    }
    // 32 tanks take 24 + 15 + 1 + 1280 = 1320 bytes, leaving a budget of 78 beside the two counts.
    const BudgetCase cases[] = {
        {"shells fill the budget", 32, 48, {}, 1320 + 2 + 75, 46, 3, 0, 0},
        {"newest event keeps its room",
         32,
         48,
         {timed(1, respawn), timed(2, impact)},
         1320 + 2 + 50 + 25,
         47,
         2,
         2,
         1},
        {"older events share the room the shells leave",
         32,
         48,
         {timed(1, respawn), timed(2, respawn)},
         1320 + 2 + 50 + 12,
         47,
         2,
         1,
         2},
        {"room left after the shells",
         31,
         48,
         {timed(1, damage), timed(2, damage), timed(3, damage)},
         1280 + 2 + 100 + 16,
         45,
         4,
         2,
         2},
        {"full datagram", 31, 48, {timed(1, respawn), timed(2, hit)}, 1400, 45, 4, 2, 1},
        {"newest 48 shells when room allows",
         1,
         60,
         {},
         24 + 15 + 1 + 40 + 2 + 48 * 25,
         13,
         48,
         0,
         0},
        {"newest 255 events at most, then what fits", 1, 0, manyRespawns,
         24 + 15 + 1 + 40 + 2 + 219 * 6, 0, 0, 81, 219},
    };
    // One for every case, as the host keeps one from tick to tick.
    SnapshotPacketEncoder encoder;
    // With 32 tanks the budget is 78: three 25-byte shells, ids 46 to 48, fill 75, while in the
    // second row the newest impact keeps its 25 first and two shells take 50. With 31 tanks it is
    // 118: in the full-datagram row the newest hit (18) and four shells (100) reach exactly 1400,
    // leaving no room for the older respawn. The last row keeps the newest 255 respawns, of which
    // 219 (1314 bytes, ticks 81 to 299) fit the 1318 left beside one tank and the two counts.
    for (const auto& c : cases) {
        SnapshotPacket packet{sampleHeader, 300, 300, sampleSnapshot(c.tanks, c.shells), c.events};
        const auto data = WireCodec::encode(packet);
        EXPECT_EQ(data.size(), c.expectedSize) << c.name;
        // Encoded once, each receiver's packet holds exactly the bytes encoded for it alone.
        encoder.encodeBody(packet.snapshot, packet.events);
        // The second header differs in every field, showing that the shared body carries nothing
        // of any one receiver.
        for (const DatagramHeader& receiver : {sampleHeader, DatagramHeader{7, 65535, 0, 1}}) {
            SnapshotPacket own = packet;
            own.header = receiver;
            // Ticks offset by the token, so each receiver's packet differs in its acknowledgement
            // ticks as well.
            own.ackedCommandTick = receiver.token + 301;
            own.appliedCommandTick = receiver.token + 299;
            EXPECT_EQ(hex(encoder.packet(receiver, own.ackedCommandTick, own.appliedCommandTick)),
                      hex(WireCodec::encode(own)))
                << c.name;
        }
        const auto back = WireCodec::decodeGamePacket(data);
        const auto& decoded = *back.as<SnapshotPacket>();
        // Tanks are never left out to make room; only shells and events are trimmed.
        EXPECT_EQ(decoded.snapshot.tanks.size(), static_cast<std::size_t>(c.tanks)) << c.name;
        ASSERT_EQ(decoded.snapshot.shells.size(), c.shellsSent) << c.name;
        for (std::size_t i = 0; i < c.shellsSent; ++i) {
            EXPECT_EQ(decoded.snapshot.shells[i].id.rawValue,
                      c.firstShellSent + static_cast<std::int64_t>(i))
                << c.name;
        }
        // nextShellID stays that of the full snapshot even when older shells were left out.
        EXPECT_EQ(decoded.snapshot.nextShellID, c.shells + 1) << c.name;
        ASSERT_EQ(decoded.events.size(), c.eventsSent) << c.name;
        for (std::size_t i = 0; i < c.eventsSent; ++i) {
            EXPECT_EQ(decoded.events[i].tick, c.firstEventTickSent + i) << c.name;
        }
    }
}

TEST(GamePackets, DecoderRefusesMalformedPackets) {
    const auto malformed = WireError::malformed;
    // A command packet with the shared header and a fixed prefix before the given body text.
    const auto commandBytes = [](const std::string& body) {
        return bytes(
            (std::string("'RF' 02 20 ") + sampleHeaderHex + " 00 00 00 00 " + body).c_str());
    };
    const std::string command = " 00 00 00 00 00 00 00 00 ";  // idle command
    const auto snapshotWith = [](std::uint32_t tick, std::uint32_t acked, std::uint32_t applied,
                                 std::vector<TimedEvent> events) {
        SnapshotPacket packet{sampleHeader, acked, applied, sampleSnapshot(1, 0),
                              std::move(events)};
        packet.snapshot.tick = tick;
        return packet;
    };
    // Encodes without the decoder's checks on acknowledgement ticks and event order.
    const auto encoded = [](const SnapshotPacket& packet) { return WireCodec::encode(packet); };
    const WorldEvent respawn = WorldEvent::TankRespawned{TankID{0}};
    // One zero byte past a valid packet must be refused as trailing bytes.
    auto extraByte = encoded(sampleSnapshotPacket());
    extraByte.push_back(0);
    auto oversized = encoded(sampleSnapshotPacket());
    // Padded to 1401 bytes: the size check fires before the trailing bytes are noticed.
    oversized.resize(1401, 0);

    // Command counts above three (04, ff) are refused; ticks must rise strictly, so equal (7, 7)
    // and falling (9, 8) both fail, and a count of two with one command is truncated. For
    // snapshots, applied past acknowledged, acknowledged more than 128 past the snapshot tick (179
    // against 50), and applied past the snapshot tick are refused. Events must not fall in tick or
    // pass the snapshot tick, and that check comes before the impact normal's range; positions
    // beyond 8192 in either sign are refused.
    const std::vector<std::pair<std::vector<std::uint8_t>, WireError>> cases = {
        {commandBytes("04"), malformed("command count")},
        {commandBytes("ff"), malformed("command count")},
        {commandBytes("02 07 00 00 00" + command + "07 00 00 00" + command),
         malformed("command tick order")},
        {commandBytes("02 09 00 00 00" + command + "08 00 00 00" + command),
         malformed("command tick order")},
        {commandBytes("01 07 00 00 00 02 00 00 00 00 00 00 00"), malformed("command controls")},
        {commandBytes("02 07 00 00 00" + command), WireError::truncated()},
        {commandBytes("00 00"), malformed("trailing bytes")},
        {encoded(snapshotWith(300, 100, 101, {})), malformed("command acknowledgement ticks")},
        {encoded(snapshotWith(50, 179, 0, {})), malformed("command acknowledgement ticks")},
        {encoded(snapshotWith(50, 60, 51, {})), malformed("command acknowledgement ticks")},
        {encoded(snapshotWith(41, 0, 0, {timed(41, respawn), timed(40, respawn)})),
         malformed("event tick order")},
        {encoded(snapshotWith(41, 0, 0, {timed(42, respawn)})), malformed("event tick order")},
        {encoded(snapshotWith(
             41, 0, 0, {timed(42, WorldEvent::ShellImpact{ShellID{1}, {}, {0.0f, -1.002f}})})),
         malformed("event tick order")},
        {encoded(snapshotWith(
             41, 0, 0, {timed(41, WorldEvent::ShellImpact{ShellID{1}, {}, {0.0f, -1.002f}})})),
         malformed("impact normal")},
        {encoded(snapshotWith(
             41, 0, 0, {timed(41, WorldEvent::ShellImpact{ShellID{1}, {9000.0f, 0.0f}, {}})})),
         malformed("position")},
        {encoded(snapshotWith(
             41, 0, 0,
             {timed(41, WorldEvent::ShellHitTank{ShellID{1}, TankID{0}, {0.0f, -8193.0f}})})),
         malformed("position")},
        {extraByte, malformed("trailing bytes")},
        {oversized, WireError::datagramTooLarge()},
        {WireCodec::encode(SessionMessage::Hello{"Ann"}),
         malformed("session message on the datagram channel")},
        {bytesFromHex("'RF' 02 0b 00 00 00 00"),
         malformed("session message on the datagram channel")},
        {bytesFromHex("'RF' 03 21"), WireError::unsupportedVersion(3)},
        {bytesFromHex("'RF' 02"), WireError::truncated()},
    };
    // Each case is decoded on its own; the index in the message names the failing one.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(wireErrorOf([&] { WireCodec::decodeGamePacket(cases[i].first); }),
                  cases[i].second)
            << "case " << i;
    }
}

TEST(GamePackets, DecoderAcceptsTheEdgesOfItsRules) {
    const WorldEvent respawn = WorldEvent::TankRespawned{TankID{0}};
    // Round-trips one snapshot with the given tick, acknowledgement ticks and events, and reports
    // whether decoding gives it back unchanged.
    const auto roundTrips = [](std::uint64_t tick, std::uint32_t acked, std::uint32_t applied,
                               std::vector<TimedEvent> events) {
        SnapshotPacket packet{sampleHeader, acked, applied, sampleSnapshot(1, 0),
                              std::move(events)};
        packet.snapshot.tick = tick;
        return WireCodec::decodeGamePacket(WireCodec::encode(packet)) == GamePacket(packet);
    };
    // Acknowledged at exactly tick plus 128, and applied equal to the tick, are the largest
    // accepted values.
    EXPECT_TRUE(roundTrips(50, 178, 50, {}));
    // Events at equal ticks are accepted: the order only must not fall.
    EXPECT_TRUE(roundTrips(41, 0, 0, {timed(40, respawn), timed(40, respawn), timed(41, respawn)}));
    // The window is taken in 64 bits: near the top of the 32-bit tick it must not wrap.
    EXPECT_TRUE(roundTrips(0xFFFFFFF0u, 0xFFFFFFFFu, 0, {}));
    // Positions at exactly 8192 and -8192, and a normal component of 1.0005, lie inside the
    // accepted ranges.
    EXPECT_TRUE(roundTrips(
        41, 0, 0,
        {timed(41, WorldEvent::ShellImpact{ShellID{1}, {8192.0f, -8192.0f}, {1.0005f, -1.0f}})}));
}

}  // namespace
}  // namespace rf::testing
