#pragma once

// Small valid values for the wire tests: each passes every check of the readers, so a
// test changes one field to show one failure.

#include <cstdint>
#include <string>
#include <vector>

#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankNetworking/Wire/SessionMessages.hpp"
#include "TankSimulation/Arena.hpp"
#include "TankSimulation/World.hpp"
#include "WireTestSupport.hpp"

namespace rf::testing {

// A live tank at rest, within the standard tuning.
inline Tank sampleTank(std::int64_t id) {
    Tank tank(TankID{id}, id, Vec2{1.0f + static_cast<float>(id), -2.0f}, 0.5f, 3);
    tank.turretHeading = -0.25f;
    tank.speed = 2.0f;
    tank.fireCooldown = 0.5f;
    tank.protection = 1.5f;
    tank.kills = 2;
    tank.deaths = 1;
    return tank;
}

inline Shell sampleShell(std::int64_t id, std::int64_t owner) {
    return Shell(ShellID{id}, TankID{owner}, Vec2{0.5f, 0.25f}, Vec2{45.0f, -0.0f}, 0.125f);
}

// Tanks 0 ..< tankCount, shells 1 ... shellCount owned by tank 0.
inline WorldSnapshot sampleSnapshot(std::int64_t tankCount, std::int64_t shellCount) {
    WorldSnapshot snapshot;
    snapshot.tick = 300;
    snapshot.elapsed = 5.0f;
    snapshot.round = 1;
    snapshot.nextShellID = shellCount + 1;
    for (std::int64_t id = 0; id < tankCount; ++id) {
        snapshot.tanks.push_back(sampleTank(id));
    }
    for (std::int64_t id = 1; id <= shellCount; ++id) {
        snapshot.shells.push_back(sampleShell(id, 0));
    }
    return snapshot;
}

// 100 by 60, one obstacle, two spawn points.
inline Arena smallArena() {
    Obstacle obstacle;
    obstacle.id = 1;
    obstacle.shape = Obstacle::Shape::ramp;
    obstacle.center = {10.0f, -5.0f};
    obstacle.size = {4.0f, 2.0f, 6.0f};
    obstacle.yaw = 0.5f;
    return Arena(Vec2{100.0f, 60.0f}, 2.0f, {obstacle},
                 {SpawnPoint{{-40.0f, 20.0f}, 0.0f}, SpawnPoint{{40.0f, -20.0f}, 3.0f}});
}

// Tank 1 is granted to a remote player; tank 0 is the host's, tank 2 a bot.
inline JoinGrant sampleGrant() {
    JoinGrant grant;
    grant.tankID = TankID{1};
    grant.team = 1;
    grant.token = 0xA1B2C3D4u;
    grant.udpPort = 5000;
    grant.sessionID = 77;
    grant.hostName = "Host";
    grant.arena = smallArena();
    grant.tuning = TankTuning::standard;
    grant.rules = MatchRules::standard;
    grant.snapshot = sampleSnapshot(3, 2);
    grant.roster = Roster({Player{TankID{0}, "Host", 0, Player::Kind::host},
                           Player{TankID{1}, "Guest", 1, Player::Kind::remote},
                           Player{TankID{2}, "Bot", 2, Player::Kind::bot}});
    return grant;
}

// Byte forms of the fixtures, field by field.
inline constexpr const char* tank3Hex =
    "03 03 | 00 00 80 40  00 00 00 c0 | 00 00 00 3f | 00 00 80 be | 00 00 00 40 | 00 00 00 3f |"
    " 03 | 00 | 00 00 00 00 | 00 00 c0 3f | 02 00 | 01 00";
inline constexpr const char* tank0Hex =
    "00 00 | 00 00 80 3f  00 00 00 c0 | 00 00 00 3f | 00 00 80 be | 00 00 00 40 | 00 00 00 3f |"
    " 03 | 00 | 00 00 00 00 | 00 00 c0 3f | 02 00 | 01 00";
inline constexpr const char* destroyedTank3Hex =
    "03 03 | 00 00 80 40  00 00 00 c0 | 00 00 00 3f | 00 00 80 be | 00 00 00 40 | 00 00 00 3f |"
    " 00 | 01 | 00 00 20 40 | 00 00 00 00 | 02 00 | 01 00";
inline constexpr const char* shell7Hex =
    "07 00 00 00 | 02 | 00 00 00 3f  00 00 80 3e | 00 00 34 42  00 00 00 80 | 00 00 00 3e";
inline constexpr const char* shell1Hex =
    "01 00 00 00 | 00 | 00 00 00 3f  00 00 80 3e | 00 00 34 42  00 00 00 80 | 00 00 00 3e";
inline constexpr const char* standardTuningHex =
    "00 00 34 41  00 00 b4 40  00 00 40 41  00 00 90 41  39 46 f1 3f  e4 cb 16 40"
    " 9a 99 d9 3f  9a 99 59 40  33 33 d3 3f  00 00 34 42  00 00 80 40  cd cc 0c 3f"
    " 03 01  00 00 40 40  00 00 c0 3f";
inline constexpr const char* smallArenaHex =
    "00 00 c8 42  00 00 70 42 | 00 00 00 40 | 01 |"
    " 01 00  01  00 00 20 41  00 00 a0 c0  00 00 80 40  00 00 00 40  00 00 c0 40  00 00 00 3f | 02 "
    "|"
    " 00 00 20 c2  00 00 a0 41  00 00 00 00 | 00 00 20 42  00 00 a0 c1  00 00 40 40";

// Hex with '|' between fields for reading.
inline std::vector<std::uint8_t> bytes(const char* hexText) {
    std::string clean(hexText);
    std::erase(clean, '|');
    return bytesFromHex(clean);
}

}  // namespace rf::testing
