/*
 * Tests the byte forms of the game values. CommandQuantizer rounds control axes to the steps the
 * wire carries. WireValues::write encodes a value into a ByteWriter, and the read functions decode
 * it from a ByteReader, checking each field as it is read. Fixed byte strings from WireFixtures
 * pin each layout. Writer tests show which counters are clamped or cut to 32 bits and which values
 * refuse to be written, and reader tests patch one field of a valid encoding and expect the first
 * failing check, in reading order.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/ByteWriter.hpp"
#include "TankNetworking/Wire/CommandQuantizer.hpp"
#include "TankNetworking/Wire/WireValues.hpp"
#include "WireFixtures.hpp"
#include "WireTestSupport.hpp"

namespace rf::testing {
namespace {

// Encodes into a fresh writer and hands back its bytes; any WireError thrown by the write
// propagates to the test.
template <typename Value>
std::vector<std::uint8_t> encoded(const Value& value) {
    ByteWriter writer(0);
    WireValues::write(writer, value);
    return std::move(writer).takeBytes();
}

// Reads a whole value with `read` and checks that nothing is left over.
template <typename Read>
auto decoded(const std::vector<std::uint8_t>& data, Read read) {
    // The test fails if the reader stops before the end, so a reader that skipped a field shows up
    // here.
    ByteReader reader(data);
    auto value = read(reader);
    EXPECT_TRUE(reader.isAtEnd());
    return value;
}

// step multiplies by 127, rounds half away from zero and clamps to ±127, with NaN giving 0;
// quantize returns step / 127. So 0.5 gives 63.5, which rounds to 64, and 0.999 gives 126.873,
// which rounds to 127.
TEST(CommandQuantizer, RoundsToWholeStepsHalfAwayFromZero) {
    const float nearestHalfStep = 2.5f / 127.0f;
    // Guards the premise that this float times 127 is exactly 2.5, so the case really exercises
    // half-way rounding, up to 3.
    ASSERT_EQ(nearestHalfStep * 127.0f, 2.5f);
    const std::pair<float, int> cases[] = {
        {0.5f, 64},
        {-0.5f, -64},
        {nearestHalfStep, 3},
        {-nearestHalfStep, -3},
        {1.0f, 127},
        {1.2f, 127},
        {INFINITY, 127},
        {-1.0f, -127},
        {-1.2f, -127},
        {-INFINITY, -127},
        {0.999f, 127},
        {-0.999f, -127},
        {0.0f, 0},
        {-0.0f, 0},
        {NAN, 0},
    };
    for (const auto& [value, step] : cases) {
        EXPECT_EQ(CommandQuantizer::step(value), step) << value;
        // Compared bit for bit, so -0.0 must come out as the +0.0 that 0 / 127 gives.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(CommandQuantizer::quantize(value)),
                  std::bit_cast<std::uint32_t>(static_cast<float>(step) / 127.0f))
            << value;
    }
}

// Each of the 255 steps n / 127 is a fixed point of quantize and survives an encode and a decode
// unchanged. Quantizing before sending therefore loses nothing on the wire.
TEST(CommandQuantizer, EveryStepSurvivesTheWireBitForBit) {
    for (int n = -127; n <= 127; ++n) {
        const float value = static_cast<float>(n) / 127.0f;
        EXPECT_EQ(CommandQuantizer::quantize(value), value) << n;
        const TankCommand command{value, -value, value, 0.0f, false};
        const auto data = encoded(command);
        // Byte 1 carries the throttle as the signed step itself.
        EXPECT_EQ(static_cast<std::int8_t>(data[1]), n);
        const TankCommand back =
            decoded(data, [](ByteReader& r) { return WireValues::readTankCommand(r); });
        // The decoded command must equal the quantized one: -value is also an exact step, and a
        // turret rate of 0 is step 0.
        EXPECT_EQ(back, CommandQuantizer::quantize(command)) << n;
    }
}

// Only throttle, steer and turret rate are quantized. 0.3 × 127 = 38.1 gives 38/127, 2.0 clamps to
// 1, and NaN becomes 0, while turretDelta and fire pass through untouched.
TEST(CommandQuantizer, CommandKeepsTurretDeltaAndFire) {
    const TankCommand command{0.3f, 2.0f, NAN, 1.2345f, true};
    const TankCommand quantized = CommandQuantizer::quantize(command);
    EXPECT_EQ(quantized.throttle, 38.0f / 127.0f);
    EXPECT_EQ(quantized.steer, 1.0f);
    EXPECT_EQ(quantized.turretRate, 0.0f);
    EXPECT_EQ(quantized.turretDelta, 1.2345f);
    EXPECT_TRUE(quantized.fire);
}

// One byte-form case: the bytes the writer produced, the bytes expected, and a check that the
// expected bytes decode back to the original value.
struct ValueVector {
    const char* name;
    std::vector<std::uint8_t> encoded;
    std::vector<std::uint8_t> expected;
    std::function<bool(ByteReader&)> readsBackEqual;
};

// The lambda captures value and read by value, so the cases can sit in an array and run later.
template <typename Value, typename Read>
ValueVector vectorCase(const char* name, const Value& value, const char* expectedHex, Read read) {
    return {name, encoded(value), bytes(expectedHex),
            [value, read](ByteReader& reader) { return read(reader) == value; }};
}

TEST(WireValues, ByteFormsWriteAndReadBack) {
    // Health 0 is what the reader requires of a destroyed tank, so this value reads back without
    // error.
    Tank destroyed = sampleTank(3);
    destroyed.life = LifeState::destroyed(2.5f);
    destroyed.health = 0;
    destroyed.protection = 0.0f;
    WorldSnapshot overSnapshot = sampleSnapshot(1, 1);
    // Compared with the playing case, only the phase and round bytes of the snapshot head change.
    overSnapshot.phase = MatchPhase::over(TankID{0});
    overSnapshot.round = 2;

    const auto tank = [](ByteReader& r) { return WireValues::readTank(r); };
    const auto phase = [](ByteReader& r) { return WireValues::readMatchPhase(r); };
    const auto event = [](ByteReader& r) { return WireValues::readWorldEvent(r); };
    const auto snapshot = [](ByteReader& r) { return WireValues::readWorldSnapshot(r); };

    // Phase and event encodings start with a case byte. An optional winner is a flag byte
    // followed, when the flag is set, by a one-byte tank id. Shell ids take four bytes and tank
    // ids one.
    const ValueVector cases[] = {
        vectorCase("command", TankCommand{64.0f / 127.0f, -1.0f, 0.0f, 0.25f, true},
                   "01 40 81 00 00 00 80 3e",
                   [](ByteReader& r) { return WireValues::readTankCommand(r); }),
        vectorCase("alive tank", sampleTank(3), tank3Hex, tank),
        vectorCase("destroyed tank", destroyed, destroyedTank3Hex, tank),
        vectorCase("phase playing", MatchPhase::playing(), "00", phase),
        vectorCase("phase over, draw", MatchPhase::over(std::nullopt), "01 00", phase),
        vectorCase("phase over, winner 3", MatchPhase::over(TankID{3}), "01 01 03", phase),
        vectorCase("shellFired", WorldEvent(WorldEvent::ShellFired{ShellID{9}, TankID{2}}),
                   "00 09 00 00 00 02", event),
        vectorCase("shellImpact",
                   WorldEvent(WorldEvent::ShellImpact{ShellID{9}, {1.0f, 2.0f}, {0.0f, -1.0f}}),
                   "01 09 00 00 00 00 00 80 3f 00 00 00 40 00 00 00 00 00 00 80 bf", event),
        vectorCase("shellHitTank",
                   WorldEvent(WorldEvent::ShellHitTank{ShellID{9}, TankID{4}, {0.5f, 0.25f}}),
                   "02 09 00 00 00 04 00 00 00 3f 00 00 80 3e", event),
        vectorCase("shellExpired", WorldEvent(WorldEvent::ShellExpired{ShellID{9}}),
                   "03 09 00 00 00", event),
        vectorCase("tankDamaged", WorldEvent(WorldEvent::TankDamaged{TankID{4}, TankID{2}, 1}),
                   "04 04 02 01", event),
        vectorCase("tankDestroyed", WorldEvent(WorldEvent::TankDestroyed{TankID{4}, TankID{2}}),
                   "05 04 02", event),
        vectorCase("tankRespawned", WorldEvent(WorldEvent::TankRespawned{TankID{4}}), "06 04",
                   event),
        vectorCase("matchEnded, draw", WorldEvent(WorldEvent::MatchEnded{std::nullopt}), "07 00",
                   event),
        vectorCase("matchEnded, winner 3", WorldEvent(WorldEvent::MatchEnded{TankID{3}}),
                   "07 01 03", event),
        vectorCase("standard tuning", TankTuning::standard, standardTuningHex,
                   [](ByteReader& r) { return WireValues::readTankTuning(r); }),
        vectorCase("arena", smallArena(), smallArenaHex,
                   [](ByteReader& r) { return WireValues::readArena(r); }),
        vectorCase("snapshot", sampleSnapshot(1, 1),
                   (std::string("2c 01 00 00  00 00 a0 40  00  01 00  02 00 00 00  01 ") +
                    tank0Hex + " 01 " + shell1Hex)
                       .c_str(),
                   snapshot),
        vectorCase("snapshot over, round 2", overSnapshot,
                   (std::string("2c 01 00 00  00 00 a0 40  01 01 00  02 00  02 00 00 00  01 ") +
                    tank0Hex + " 01 " + shell1Hex)
                       .c_str(),
                   snapshot),
        vectorCase("empty snapshot", WorldSnapshot{},
                   "00 00 00 00  00 00 00 00  00  01 00  01 00 00 00  00  00", snapshot),
    };
    // Decoding reads the expected bytes rather than the encoded ones, so a writer fault cannot
    // mask a reader fault, and the reader must consume every byte.
    for (const auto& c : cases) {
        EXPECT_EQ(hex(c.encoded), hex(c.expected)) << c.name;
        ByteReader reader(c.expected);
        EXPECT_TRUE(c.readsBackEqual(reader)) << c.name;
        EXPECT_TRUE(reader.isAtEnd()) << c.name;
    }
}

// MatchRules is a two-byte count followed by a four-byte float, as the clamping cases in the next
// test confirm.
TEST(WireValues, ShellAndRulesByteForms) {
    EXPECT_EQ(hex(encoded(sampleShell(7, 2))), hex(bytes(shell7Hex)));
    EXPECT_EQ(hex(encoded(MatchRules::standard)), "0a 00 00 00 96 43");
}

// Writers do not fail on out-of-range counters: team, health, kills, deaths, rounds and damage
// clamp into their fields, while the tick and the four-byte ids keep their low 32 bits.
TEST(WireValues, WritersClampCountersAndKeepLow32Bits) {
    Tank tank = sampleTank(3);
    tank.team = 300;
    tank.health = -2;
    tank.kills = 70000;
    tank.deaths = -1;
    const auto tankBytes = encoded(tank);
    // Team 300 clamps to 255 at byte 1, and health -2 clamps to 0 at byte 26.
    EXPECT_EQ(tankBytes[1], 255);
    EXPECT_EQ(tankBytes[26], 0);
    // The last four bytes are kills then deaths, two bytes each: 70000 clamps to 65535 and -1
    // clamps to 0.
    EXPECT_EQ(hex({tankBytes.begin() + 36, tankBytes.end()}), "ff ff 00 00");

    WorldSnapshot snapshot;
    // A tick of 2^32 + 5 keeps its low 32 bits, 5; round 70000 clamps to ff ff; and next shell id
    // 2^32 + 9 keeps 9.
    snapshot.tick = (std::uint64_t{1} << 32) + 5;
    snapshot.round = 70000;
    snapshot.nextShellID = (std::int64_t{1} << 32) + 9;
    EXPECT_EQ(hex(encoded(snapshot)),
              hex(bytes("05 00 00 00  00 00 00 00  00  ff ff  09 00 00 00  00  00")));

    // Damage 300 clamps to its single byte, 255, and shell id 7 × 2^32 + 9 keeps only its low 32
    // bits, 9.
    EXPECT_EQ(hex(encoded(WorldEvent(WorldEvent::TankDamaged{TankID{4}, TankID{2}, 300}))),
              "04 04 02 ff");
    EXPECT_EQ(
        hex(encoded(WorldEvent(WorldEvent::ShellExpired{ShellID{(std::int64_t{7} << 32) + 9}}))),
        "03 09 00 00 00");
    // Counts above 65535 clamp to ff ff, and negative counts clamp to zero.
    EXPECT_EQ(hex(encoded(MatchRules{70000, 0.0f})), "ff ff 00 00 00 00");
    EXPECT_EQ(hex(encoded(MatchRules{-5, 0.0f})), "00 00 00 00 00 00");

    TankTuning tuning;
    // Max health 1000 and damage -1 land at bytes 48 and 49 as 255 and 0.
    tuning.maxHealth = 1000;
    tuning.shellDamage = -1;
    const auto tuningBytes = encoded(tuning);
    EXPECT_EQ(hex({tuningBytes.begin() + 48, tuningBytes.begin() + 50}), "ff 00");

    Arena arena = smallArena();
    // Obstacle ids are two bytes at offset 13, after the 12 bytes of size and wall height and the
    // one-byte obstacle count; 70000 clamps to 65535.
    arena.obstacles[0].id = 70000;
    const auto arenaBytes = encoded(arena);
    EXPECT_EQ(hex({arenaBytes.begin() + 13, arenaBytes.begin() + 15}), "ff ff");
}

// With 60 shells only 48 are written, and they are the last 48 in the list: ids 13 to 60, since 60
// − 48 + 1 = 13.
TEST(WireValues, SnapshotCarriesTheNewestFortyEightShells) {
    const WorldSnapshot snapshot = sampleSnapshot(1, 60);
    const auto data = encoded(snapshot);
    // The head is tick 4 bytes, elapsed 4, phase 1, round 2 and next shell id 4, and each tank
    // takes 40 bytes.
    const std::size_t shellCountAt = 15 + 1 + 40;  // head of a playing snapshot, count, tank
    // Each shell is 25 bytes, so the data ends at 56 + 1 + 1200 = 1257 bytes.
    ASSERT_EQ(data.size(), shellCountAt + 1 + 48 * 25);
    EXPECT_EQ(data[shellCountAt], 48);
    const WorldSnapshot back =
        decoded(data, [](ByteReader& r) { return WireValues::readWorldSnapshot(r); });
    ASSERT_EQ(back.shells.size(), 48u);
    EXPECT_EQ(back.shells.front().id.rawValue, 13);
    EXPECT_EQ(back.shells.back().id.rawValue, 60);
}

// Tank ids go on the wire as one byte, so any id outside 0 to 255 makes the write throw, wherever
// it appears: alone, in a tank, as a shell owner, as a phase winner, in an event or inside a
// snapshot.
TEST(WireValues, TankIdOutOfRangeFailsTheWrite) {
    Tank tank = sampleTank(3);
    tank.id = TankID{256};
    WorldSnapshot withBadTank = sampleSnapshot(1, 0);
    withBadTank.tanks[0].id = TankID{-1};
    WorldSnapshot withBadOwner = sampleSnapshot(1, 1);
    withBadOwner.shells[0].owner = TankID{256};
    const std::pair<const char*, std::function<void(ByteWriter&)>> cases[] = {
        {"tank id", [](ByteWriter& w) { WireValues::write(w, TankID{256}); }},
        {"negative tank id", [](ByteWriter& w) { WireValues::write(w, TankID{-1}); }},
        {"tank", [&](ByteWriter& w) { WireValues::write(w, tank); }},
        {"shell owner", [](ByteWriter& w) { WireValues::write(w, sampleShell(1, 256)); }},
        {"phase winner",
         [](ByteWriter& w) { WireValues::write(w, MatchPhase::over(TankID{256})); }},
        {"event tank",
         [](ByteWriter& w) {
             WireValues::write(w, WorldEvent(WorldEvent::TankRespawned{TankID{256}}));
         }},
        {"event attacker",
         [](ByteWriter& w) {
             WireValues::write(w, WorldEvent(WorldEvent::TankDestroyed{TankID{1}, TankID{300}}));
         }},
        {"event winner",
         [](ByteWriter& w) {
             WireValues::write(w, WorldEvent(WorldEvent::MatchEnded{TankID{999}}));
         }},
        {"snapshot tank", [&](ByteWriter& w) { WireValues::write(w, withBadTank); }},
        {"snapshot shell owner", [&](ByteWriter& w) { WireValues::write(w, withBadOwner); }},
    };
    for (const auto& c : cases) {
        ByteWriter writer(0);
        EXPECT_EQ(wireErrorOf([&] { c.second(writer); }),
                  WireError::malformed("tank id out of range"))
            << c.first;
    }
}

// A write can fail part-way through. A snapshot with 33 tanks is refused before any byte is
// written, but an arena with 256 obstacles or 256 spawn points fails only after its first 12
// bytes.
TEST(WireValues, OversizedValuesFailTheWrite) {
    ByteWriter tooManyTanks(0);
    EXPECT_EQ(wireErrorOf([&] { WireValues::write(tooManyTanks, sampleSnapshot(33, 0)); }),
              WireError::unsupportedTankCount(33));
    EXPECT_TRUE(tooManyTanks.bytes().empty());

    for (const bool obstacles : {true, false}) {
        Arena arena = smallArena();
        if (obstacles) {
            // 256 entries cannot be counted in the single count byte.
            arena.obstacles.resize(256, arena.obstacles[0]);
        } else {
            arena.spawnPoints.resize(256, arena.spawnPoints[0]);
        }
        ByteWriter writer(0);
        EXPECT_EQ(wireErrorOf([&] { WireValues::write(writer, arena); }),
                  WireError::malformed("arena too large"));
        EXPECT_EQ(writer.size(), 12u);  // size and wall height were written
    }
}

// One reader case: the bytes to decode and the WireError the read must throw.
struct WireValueReadFailure {
    const char* name;
    std::vector<std::uint8_t> bytes;
    WireError expected;
};

// `base` with the bytes at `offset` replaced.
std::vector<std::uint8_t> patched(const char* baseHex, std::size_t offset,
                                  const char* replacementHex) {
    // offset plus the replacement's length must stay within the base bytes.
    auto data = bytes(baseHex);
    const auto replacement = bytesFromHex(replacementHex);
    std::copy(replacement.begin(), replacement.end(),
              data.begin() + static_cast<std::ptrdiff_t>(offset));
    return data;
}

// The first `count` bytes of `data`: a value cut off right after a field.
std::vector<std::uint8_t> prefix(std::vector<std::uint8_t> data, std::size_t count) {
    // Used only to shorten; a larger count would pad with zero bytes instead of cutting the value.
    data.resize(count);
    return data;
}

void expectReadFailures(const std::vector<WireValueReadFailure>& cases,
                        const std::function<void(ByteReader&)>& read) {
    // Each case gets a fresh reader. A read that returns normally yields nullopt and fails the
    // comparison.
    for (const auto& c : cases) {
        ByteReader reader(c.bytes);
        EXPECT_EQ(wireErrorOf([&] { read(reader); }), c.expected) << c.name;
    }
}

// Command layout as patched here: byte 0 is the fire flag, bytes 1 to 3 are the throttle, steer
// and turret-rate steps, and bytes 4 to 7 are the turret delta. Floats are checked for finiteness
// as they are read, before the control bytes are judged. The control bytes are judged before the
// delta's range, and -128, outside ±127, is refused.
TEST(WireValues, CommandReaderRefusesBadCommands) {
    const char* valid = "01 40 81 00 00 00 80 3e";
    const auto malformed = WireError::malformed;
    expectReadFailures(
        {
            {"fire byte 2", patched(valid, 0, "02"), malformed("command controls")},
            {"throttle -128", patched(valid, 1, "80"), malformed("command controls")},
            {"steer -128", patched(valid, 2, "80"), malformed("command controls")},
            {"turret rate -128", patched(valid, 3, "80"), malformed("command controls")},
            {"turret delta 100", patched(valid, 4, "00 00 c8 42"), malformed("turret delta")},
            {"turret delta -100", patched(valid, 4, "00 00 c8 c2"), malformed("turret delta")},
            {"turret delta infinite", patched(valid, 4, "00 00 80 7f"),
             malformed("non-finite float")},
            {"non-finite wins over fire byte", bytes("02 80 00 00 00 00 c0 7f"),
             malformed("non-finite float")},
            {"fire byte wins over delta", bytes("02 00 00 00 00 00 c8 42"),
             malformed("command controls")},
            {"control byte wins over delta", bytes("00 00 80 00 00 00 c8 42"),
             malformed("command controls")},
            {"cut short", bytes("01 40 81 00 00 00 80"), WireError::truncated()},
        },
        [](ByteReader& r) { WireValues::readTankCommand(r); });

    // Just inside the limit that refuses 100, and it reads back exactly.
    const auto accepted = patched(valid, 4, "cd cc c7 42");  // 99.9
    EXPECT_EQ(
        decoded(accepted, [](ByteReader& r) { return WireValues::readTankCommand(r); }).turretDelta,
        99.9f);
}

// Tank offsets as patched: position at 2, hull heading at 10, turret heading at 14, speed at 18,
// cooldown at 22, health at 26, life byte at 27, countdown at 28 and protection at 32. Life and
// countdown are judged as soon as the countdown is read, even with the protection bytes missing.
// NaN is refused as non-finite before any range check.
TEST(WireValues, TankReaderRefusesBadTanks) {
    const auto malformed = WireError::malformed;
    expectReadFailures(
        {
            {"life byte 2", patched(tank3Hex, 27, "02"), malformed("life state")},
            {"life judged before protection is read",
             prefix(patched(tank3Hex, 28, "00 00 00 3f"), 32),
             malformed("alive respawn countdown")},
            {"alive with a countdown", patched(tank3Hex, 28, "00 00 00 3f"),
             malformed("alive respawn countdown")},
            {"NaN countdown", patched(tank3Hex, 28, "00 00 c0 7f"), malformed("non-finite float")},
            {"NaN position", patched(tank3Hex, 2, "00 00 c0 ff"), malformed("non-finite float")},
            {"destroyed with health", patched(destroyedTank3Hex, 26, "05"),
             malformed("destroyed tank health")},
            {"destroyed, negative countdown", patched(destroyedTank3Hex, 28, "00 00 80 bf"),
             malformed("respawn countdown")},
            {"alive without health", patched(tank3Hex, 26, "00"), malformed("alive tank health")},
            {"position beyond 8192", patched(tank3Hex, 2, "00 00 0d 46"), malformed("position")},
            {"hull heading beyond 10000", patched(tank3Hex, 10, "00 42 1c 46"), malformed("angle")},
            {"turret heading beyond 10000", patched(tank3Hex, 14, "00 42 1c c6"),
             malformed("angle")},
            {"speed beyond 4096", patched(tank3Hex, 18, "00 40 9c 45"), malformed("tank speed")},
            {"negative cooldown", patched(tank3Hex, 22, "00 00 80 bf"), malformed("fire cooldown")},
            {"protection beyond a day", patched(tank3Hex, 32, "00 c0 af 47"),
             malformed("protection")},
            {"cut short", bytes("03 03 00 00 80 40"), WireError::truncated()},
        },
        [](ByteReader& r) { WireValues::readTank(r); });

    // Negative zero is a zero countdown.
    const Tank tank = decoded(patched(tank3Hex, 28, "00 00 00 80"),
                              [](ByteReader& r) { return WireValues::readTank(r); });
    // A -0.0 countdown is accepted on an alive tank rather than being refused as a countdown.
    EXPECT_TRUE(tank.isAlive());
}

// Both readers reject case bytes past their last case and any winner flag other than 0 or 1. A set
// flag with no id byte after it, or empty input, reads as truncated.
TEST(WireValues, PhaseAndEventReadersRefuseUnknownCases) {
    const auto malformed = WireError::malformed;
    expectReadFailures(
        {
            {"phase 2", bytes("02"), malformed("phase")},
            {"winner flag 2", bytes("01 02"), malformed("boolean")},
            {"winner missing", bytes("01 01"), WireError::truncated()},
            {"empty", bytes(""), WireError::truncated()},
        },
        [](ByteReader& r) { WireValues::readMatchPhase(r); });
    expectReadFailures(
        {
            {"event kind 8", bytes("08 00"), malformed("event kind")},
            {"event kind 255", bytes("ff"), malformed("event kind")},
            {"winner flag 2", bytes("07 02 03"), malformed("boolean")},
            {"impact cut short", bytes("01 09 00 00 00 00 00 80 3f"), WireError::truncated()},
            {"non-finite normal",
             bytes("01 09 00 00 00 00 00 80 3f 00 00 00 40 00 00 80 7f 00 00 80 bf"),
             malformed("non-finite float")},
        },
        [](ByteReader& r) { WireValues::readWorldEvent(r); });
}

// Snapshot offsets used here: elapsed at 4, phase at 8, round at 9, next shell id at 11 and tank
// count at 15. The one tank runs from 16 to 55, the shell count sits at 56 and the shell starts at
// 57. Within the shell, position y is at +9, velocity x at +13 and age at +21.
TEST(WireValues, SnapshotReaderRefusesBadSnapshots) {
    const std::string valid = std::string("2c 01 00 00  00 00 a0 40  00  01 00  02 00 00 00  01 ") +
                              tank0Hex + " 01 " + shell1Hex;
    const std::size_t shellAt = 15 + 1 + 40 + 1;
    const auto malformed = WireError::malformed;
    std::vector<std::uint8_t> duplicateTank = bytes(valid.c_str());
    // A tank count of 2, plus a second copy of tank 0 inserted at 56 right after the first, gives
    // two tanks with id 0.
    duplicateTank[15] = 2;
    const auto tankBytes = bytes(tank0Hex);
    duplicateTank.insert(duplicateTank.begin() + 56, tankBytes.begin(), tankBytes.end());
    std::vector<std::uint8_t> duplicateShell = bytes(valid.c_str());
    // A shell count of 2, plus a second copy of shell 1 appended, gives two shells with id 1.
    duplicateShell[shellAt - 1] = 2;
    const auto shellBytes = bytes(shell1Hex);
    duplicateShell.insert(duplicateShell.end(), shellBytes.begin(), shellBytes.end());

    // Tank counts of 33 and 255 are refused before any tank is read, and 49 shells exceeds the 48
    // allowed. Next shell id is 2 in the valid bytes, so patching it to 1 leaves shell 1 not below
    // it. The last case cuts the hex text rather than bytes: its first 60 characters end two bytes
    // into the tank.
    expectReadFailures(
        {
            {"33 tanks", patched(valid.c_str(), 15, "21"), WireError::unsupportedTankCount(33)},
            {"255 tanks", patched(valid.c_str(), 15, "ff"), WireError::unsupportedTankCount(255)},
            {"49 shells", patched(valid.c_str(), shellAt - 1, "31"), malformed("shell count")},
            {"elapsed beyond seven days", patched(valid.c_str(), 4, "01 a8 13 49"),
             malformed("elapsed time")},
            {"negative elapsed", patched(valid.c_str(), 4, "00 00 80 bf"),
             malformed("elapsed time")},
            {"round 0", patched(valid.c_str(), 9, "00 00"), malformed("round")},
            {"shell id not below next", patched(valid.c_str(), 11, "01 00 00 00"),
             malformed("next shell id")},
            {"duplicate tank id", duplicateTank, malformed("duplicate tank id")},
            {"duplicate shell id", duplicateShell, malformed("duplicate shell id")},
            {"shell velocity beyond 4096", patched(valid.c_str(), shellAt + 13, "00 40 9c 45"),
             malformed("shell velocity")},
            {"shell position beyond 8192", patched(valid.c_str(), shellAt + 9, "00 00 0d c6"),
             malformed("position")},
            {"negative shell age", patched(valid.c_str(), shellAt + 21, "00 00 80 bf"),
             malformed("shell age")},
            {"phase 2", patched(valid.c_str(), 8, "02"), malformed("phase")},
            {"tank cut short", bytes(valid.substr(0, 60).c_str()), WireError::truncated()},
        },
        [](ByteReader& r) { WireValues::readWorldSnapshot(r); });

    // Elapsed exactly seven days passes.
    const auto sevenDays = patched(valid.c_str(), 4, "00 a8 13 49");
    // Seven days is an inclusive bound, while the patch just above it fails earlier in this test.
    EXPECT_EQ(
        decoded(sevenDays, [](ByteReader& r) { return WireValues::readWorldSnapshot(r); }).elapsed,
        604800.0f);
}

TEST(WireValues, ArenaAndTuningReadersRefuseBadValues) {
    const auto malformed = WireError::malformed;
    // Keeps the 12-byte head, the count and the one 27-byte obstacle, then writes a spawn count of
    // 0 in place of the two spawns.
    std::vector<std::uint8_t> noSpawns = bytes(smallArenaHex);
    noSpawns.resize(12 + 1 + 27);
    noSpawns.push_back(0);
    // The obstacle shape byte sits at offset 15, after the count and the two-byte id, and the wall
    // height at 8. A cut inside the spawn list reads as truncated rather than malformed.
    expectReadFailures(
        {
            {"obstacle shape 3", patched(smallArenaHex, 15, "03"), malformed("obstacle shape")},
            {"no spawn points", noSpawns, malformed("arena has no spawn points")},
            {"arena width 0.5", patched(smallArenaHex, 0, "00 00 00 3f"), malformed("arena width")},
            {"non-finite wall height", patched(smallArenaHex, 8, "00 00 80 ff"),
             malformed("non-finite float")},
            {"spawn cut short", bytes("00 00 c8 42  00 00 70 42  00 00 00 40  00  01  00 00 20 c2"),
             WireError::truncated()},
        },
        [](ByteReader& r) { WireValues::readArena(r); });
    // Max health is the byte at 48 and shell speed the float at 36; the tuning reader range-checks
    // both as it reads them.
    expectReadFailures(
        {
            {"max health 0", patched(standardTuningHex, 48, "00"), malformed("health tuning")},
            {"shell speed 0", patched(standardTuningHex, 36, "00 00 00 00"),
             malformed("movement tuning")},
            {"cut short", bytes("00 00 34 41"), WireError::truncated()},
        },
        [](ByteReader& r) { WireValues::readTankTuning(r); });
}

}  // namespace
}  // namespace rf::testing
