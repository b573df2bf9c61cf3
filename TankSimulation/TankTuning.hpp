/*
 * Holds every tank constant in one value type whose defaults are the game's tuning; `standard` is
 * that default set, and the defaulted `==` compares every field, so a tuning that differs from it
 * in any constant can be told apart.
 */
#pragma once

// The physical and combat constants shared by all tanks.

#include <bit>
#include <cstdint>

namespace rf {

struct TankTuning {
    float maxForwardSpeed = 11.25f;
    float maxReverseSpeed = 5.625f;
    float acceleration = 12.0f;
    float braking = 18.0f;
    float hullTurnRate = std::bit_cast<float>(0x3FF14639u);     // 0.6 pi
    float turretTurnRate = std::bit_cast<float>(0x4016CBE4u);   // 0.75 pi
    float collisionRadius = std::bit_cast<float>(0x3FD9999Au);  // 1.7
    float barrelLength = std::bit_cast<float>(0x4059999Au);     // 3.4
    float barrelHeight = std::bit_cast<float>(0x3FD33333u);     // 1.65, drawing only
    float shellSpeed = 45.0f;
    float shellLifetime = 4.0f;
    float fireInterval = std::bit_cast<float>(0x3F0CCCCDu);  // 0.55
    std::int64_t maxHealth = 3;
    std::int64_t shellDamage = 1;
    float respawnDelay = 3.0f;
    float spawnProtection = 1.5f;

    static const TankTuning standard;

    bool operator==(const TankTuning&) const = default;
};

// Defined inline constexpr, so `standard` is a compile-time constant holding every default above
// and is one object in every translation unit.
inline constexpr TankTuning TankTuning::standard{};

}  // namespace rf
