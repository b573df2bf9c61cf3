/*
 * Checks the session-message codec against hand-written byte forms: each message kind encodes to
 * an exact layout and decodes back, and the decoder refuses malformed input with a specific
 * WireError. Expected bytes come from bytesFromHex, where quoted text stands for its bytes, and
 * they are compared through hex() so a mismatch prints readably. Players and rosters are also
 * checked directly: sorting, lookup, clamping, caps, and bodies that cannot be written. The grant
 * cases build on sampleGrant and sampleSnapshot from the wire fixtures and patch single fields or
 * bytes to hit one rule at a time.
 */
#include <string>

#include <gtest/gtest.h>

#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankNetworking/Wire/SessionMessages.hpp"
#include "WireFixtures.hpp"
#include "WireTestSupport.hpp"

namespace rf::testing {
namespace {

// Kinds on the wire are 0 for host, 1 for remote and 2 for bot, as the roster bytes below show.
const Player hostPlayer{TankID{0}, "Host", 0, Player::Kind::host};
const Player remotePlayer{TankID{1}, "Guest", 1, Player::Kind::remote};
const Player botPlayer{TankID{2}, "Bot", 2, Player::Kind::bot};

TEST(SessionMessages, ByteFormsEncodeAndDecodeBack) {
    // Every frame starts with 'RF', version 02 and a kind byte, then a length-prefixed text or
    // fixed fields. For example, "The game is full" is 16 bytes, hence the length 10, and Ping 258
    // is 0x102 written little-endian over four bytes as 02 01 00 00. The roster case is given bot
    // then remote but is written sorted by id: count 02, then id, name length, name, team, kind
    // for each player.
    const std::pair<SessionMessage, const char*> cases[] = {
        {SessionMessage::Hello{"Ann"}, "'RF' 02 01 03 'Ann'"},
        {SessionMessage::JoinPending{"Host"}, "'RF' 02 02 04 'Host'"},
        {SessionMessage::JoinDeclined{"No"}, "'RF' 02 04 02 'No'"},
        {SessionMessage::Refused{"The game is full"}, "'RF' 02 05 10 'The game is full'"},
        {SessionMessage::RosterUpdate{Roster({botPlayer, remotePlayer})},
         "'RF' 02 06 02  01 05 'Guest' 01 01  02 03 'Bot' 02 02"},
        {SessionMessage::RosterUpdate{Roster()}, "'RF' 02 06 00"},
        {SessionMessage::Leave{}, "'RF' 02 07"},
        {SessionMessage::Kick{""}, "'RF' 02 08 00"},
        {SessionMessage::SessionEnded{"Bye"}, "'RF' 02 09 03 'Bye'"},
        {SessionMessage::Ping{258}, "'RF' 02 0a 02 01 00 00"},
        {SessionMessage::Pong{0xFFFFFFFFu}, "'RF' 02 0b ff ff ff ff"},
    };
    // The expected string is streamed after each check so a failure names the case it came from.
    for (const auto& [message, expected] : cases) {
        const auto data = WireCodec::encode(message);
        EXPECT_EQ(hex(data), hex(bytesFromHex(expected))) << expected;
        EXPECT_EQ(WireCodec::decodeSessionMessage(data), message) << expected;
    }
}

// A grant is checked only over its fixed 25-byte head because the arena, tuning and snapshot that
// follow are long.
TEST(SessionMessages, GrantEncodesAndDecodesBack) {
    const JoinGrant grant = sampleGrant();
    const auto data = WireCodec::encode(SessionMessage::JoinAccepted{grant});
    // Header, tank id 1, team 1, token, port 5000, session 77, "Host", then the arena.
    EXPECT_EQ(hex({data.begin(), data.begin() + 25}),
              hex(bytesFromHex(
                  "'RF' 02 03  01 01  d4 c3 b2 a1  88 13  4d 00 00 00  04 'Host'  00 00 c8 42")));
    // The assertion stops the test before the pointer from as<> is dereferenced when the decoded
    // kind is wrong.
    const SessionMessage back = WireCodec::decodeSessionMessage(data);
    ASSERT_NE(back.as<SessionMessage::JoinAccepted>(), nullptr);
    EXPECT_EQ(back.as<SessionMessage::JoinAccepted>()->grant, grant);
}

// Names are cut only when encoding, so the decoder keeps whatever length arrives.
TEST(SessionMessages, HelloCutsTheNameToTwentyFourCharacters) {
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    const auto data = WireCodec::encode(SessionMessage::Hello{thirty});
    EXPECT_EQ(WireCodec::decodeSessionMessage(data),
              SessionMessage(SessionMessage::Hello{thirty.substr(0, 24)}));

    // Characters, not bytes: 25 accented letters of 3 bytes each keep 24 whole.
    std::string accented;
    for (int i = 0; i < 25; ++i) {
        // Each unit is an "e" followed by a two-byte combining mark, which counts as one
        // character, so 24 of them make 24 × 3 = 72 bytes.
        accented += "e\xCC\x81";
    }
    const auto accentedData = WireCodec::encode(SessionMessage::Hello{accented});
    // Byte 4 is the name length, right after 'RF', version and kind.
    EXPECT_EQ(accentedData[4], 72);

    // A received name is taken whole; cutting it is the host's.
    const std::string forty(40, 'x');
    // 40 is 0x28, the length byte before the forty-character name.
    const auto received = bytesFromHex("'RF' 02 01 28 '" + forty + "'");
    EXPECT_EQ(WireCodec::decodeSessionMessage(received),
              SessionMessage(SessionMessage::Hello{forty}));
}

// The roster sorts by id and keeps the given order for equal ids, so "e" comes before "f" and
// player(5) finds "e". humanPlayerCount counts only the host and remote players "b" and "f",
// giving 2.
TEST(SessionMessages, RosterSortsFindsAndCounts) {
    const Roster roster({Player{TankID{5}, "e", 5, Player::Kind::bot},
                         Player{TankID{2}, "b", 2, Player::Kind::host},
                         Player{TankID{9}, "i", 9, Player::Kind::bot},
                         Player{TankID{5}, "f", 5, Player::Kind::remote},
                         Player{TankID{7}, "g", 7, Player::Kind::bot}});
    std::string order;
    for (const auto& p : roster.players) {
        order += p.name;
    }
    EXPECT_EQ(order, "befgi");  // stable for the repeated id 5
    EXPECT_EQ(roster.player(TankID{5})->name, "e");
    EXPECT_EQ(roster.player(TankID{4}), std::nullopt);
    EXPECT_EQ(roster.humanPlayerCount(), 2);
    EXPECT_EQ(Player::kindFromRawValue(2), Player::Kind::bot);
    EXPECT_EQ(Player::kindFromRawValue(3), std::nullopt);
}

// Teams are clamped to one byte when written: 300 becomes ff and -4 becomes 00.
TEST(SessionMessages, RosterClampsTeamsAndCapsTheCount) {
    const auto data = WireCodec::encode(
        SessionMessage::RosterUpdate{Roster({Player{TankID{1}, "a", 300, Player::Kind::bot},
                                             Player{TankID{2}, "b", -4, Player::Kind::bot}})});
    EXPECT_EQ(hex(data), hex(bytesFromHex("'RF' 02 06 02  01 01 'a' ff 02  02 01 'b' 00 02")));

    // With 256 players, the count byte is capped at 255. Each player with an empty name takes 4
    // bytes (id, name length 0, team, kind), so the total is 5 header bytes plus 255 × 4.
    std::vector<Player> many;
    for (int i = 0; i < 256; ++i) {
        many.push_back(Player{TankID{i}, "", i, Player::Kind::bot});
    }
    const auto capped = WireCodec::encode(SessionMessage::RosterUpdate{Roster(many)});
    EXPECT_EQ(capped[4], 255);
    EXPECT_EQ(capped.size(), 5u + 255u * 4u);
}

// A tank id of 256 does not fit the one-byte id field, and a 33-tank snapshot is too crowded for a
// grant. In each case encode gives back an empty array instead of throwing.
TEST(SessionMessages, UnwritableBodiesGiveAnEmptyArray) {
    JoinGrant badRosterGrant = sampleGrant();
    badRosterGrant.roster.players.push_back(Player{TankID{256}, "x", 0, Player::Kind::bot});
    JoinGrant badTankGrant = sampleGrant();
    badTankGrant.tankID = TankID{256};
    JoinGrant crowdedGrant = sampleGrant();
    crowdedGrant.snapshot = sampleSnapshot(33, 0);
    const SessionMessage cases[] = {
        SessionMessage::RosterUpdate{Roster({Player{TankID{256}, "x", 0, Player::Kind::bot}})},
        SessionMessage::JoinAccepted{badRosterGrant},
        SessionMessage::JoinAccepted{badTankGrant},
        SessionMessage::JoinAccepted{crowdedGrant},
    };
    for (const auto& message : cases) {
        EXPECT_TRUE(WireCodec::encode(message).empty());
    }
}

// Each case breaks exactly one rule, and the decoder must name that rule.
TEST(SessionMessages, DecoderRefusesMalformedMessages) {
    const auto malformed = WireError::malformed;
    const auto grantBytes = WireCodec::encode(SessionMessage::JoinAccepted{sampleGrant()});
    const auto grantWith = [&](const std::function<void(JoinGrant&)>& change) {
        JoinGrant grant = sampleGrant();
        change(grant);
        return WireCodec::encode(SessionMessage::JoinAccepted{grant});
    };
    // The rules sit right after the tuning; patch their time limit in place.
    const std::size_t rulesAt = 4 + 1 + 1 + 4 + 2 + 4 + 5 + 65 + 58;
    const auto withTimeLimit = [&](const char* hexBits) {
        auto data = grantBytes;
        const auto bits = bytesFromHex(hexBits);
        std::copy(bits.begin(), bits.end(),
                  data.begin() + static_cast<std::ptrdiff_t>(rulesAt + 2));
        return data;
    };
    // One byte past 1048576 is refused by size. A message of exactly 1048576 bytes gets past the
    // size check and fails only on its trailing zeros, which shows the limit is inclusive.
    std::vector<std::uint8_t> oversized(1048577, 0);
    std::vector<std::uint8_t> largestSize = bytesFromHex("'RF' 02 07");
    largestSize.resize(1048576, 0);
    const auto snapshotPacket =
        WireCodec::encode(SnapshotPacket{{}, 0, 0, sampleSnapshot(1, 0), {}});
    // The Ping case carries 3 of its 4 value bytes, so it is truncated. "c3 28" is not valid
    // UTF-8. Kind 20 is a game-packet kind, while 0c is no known kind. The two-player roster with
    // kind 00 twice has two hosts, and the one with count 02 holds only one player.
    const std::vector<std::pair<std::vector<std::uint8_t>, WireError>> cases = {
        {bytesFromHex("'RF' 02 07 00"), malformed("trailing bytes")},
        {bytesFromHex("'RF' 02 0a 02 01 00"), WireError::truncated()},
        {bytesFromHex("'RF' 02 01 02 c3 28"), malformed("invalid UTF-8")},
        {bytesFromHex("'RF' 02 20"), malformed("game packet on the session channel")},
        {snapshotPacket, malformed("game packet on the session channel")},
        {bytesFromHex("'RF' 03 01"), WireError::unsupportedVersion(3)},
        {bytesFromHex("'FR' 02 01"), WireError::badMagic()},
        {bytesFromHex("'RF' 02 0c"), WireError::unknownKind(12)},
        {oversized, malformed("session message size")},
        {largestSize, malformed("trailing bytes")},
        {bytesFromHex("'RF' 02 06 01  01 01 'a' 01 03"), malformed("player kind")},
        {bytesFromHex("'RF' 02 06 02  01 01 'a' 01 02  01 01 'b' 01 02"),
         malformed("duplicate player id")},
        {bytesFromHex("'RF' 02 06 02  01 01 'a' 01 00  02 01 'b' 01 00"),
         malformed("host player count")},
        {bytesFromHex("'RF' 02 06 02  01 01 'a' 01 00"), WireError::truncated()},
        {grantWith([](JoinGrant& g) { g.token = 0; }), malformed("datagram token")},
        {grantWith([](JoinGrant& g) { g.roster.players[1].kind = Player::Kind::bot; }),
         malformed("granted player kind")},
        {grantWith([](JoinGrant& g) { g.arena.spawnPoints[0].position.x = 51.0f; }),
         malformed("spawn outside arena")},
        {grantWith([](JoinGrant& g) { g.tuning.maxHealth = 0; }), malformed("health tuning")},
        {grantWith([](JoinGrant& g) { g.snapshot.round = 0; }), malformed("round")},
        {withTimeLimit("00 00 00 bf"), malformed("time limit")},        // -0.5
        {withTimeLimit("01 c0 a8 47"), malformed("time limit")},        // just above 86400
        {withTimeLimit("00 00 80 7f"), malformed("non-finite float")},  // infinity
        {std::vector<std::uint8_t>(grantBytes.begin(), grantBytes.begin() + 200),
         WireError::truncated()},
    };
    // The index is printed because the WireError alone may not tell which case failed.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(wireErrorOf([&] { WireCodec::decodeSessionMessage(cases[i].first); }),
                  cases[i].second)
            << "case " << i;
    }
    // A time limit of exactly a day is accepted.
    const auto day = WireCodec::decodeSessionMessage(withTimeLimit("00 c0 a8 47"));
    EXPECT_EQ(day.as<SessionMessage::JoinAccepted>()->grant.rules.timeLimit, 86400.0f);
}

}  // namespace
}  // namespace rf::testing
