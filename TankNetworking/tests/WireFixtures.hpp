#pragma once

// Small valid values for the wire tests: each passes every check of the readers, so a
// test changes one field to show one failure.

#include <cstdint>
#include <string>
#include <vector>

#include "TankNetworking/GamePackets.hpp"
#include "TankNetworking/SessionMessages.hpp"
#include "TankSimulation/Arena.hpp"
#include "TankSimulation/World.hpp"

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

}  // namespace rf::testing
