#pragma once

// How well a bot plays: five numbers and a name. The game offers three presets.

#include <cstddef>
#include <string>
#include <vector>

namespace rf {

struct BotDifficulty {
    std::string name;
    // Multiplies the bot's turret-rate command, otherwise in [-1, 1].
    float turretResponsiveness = 0.0f;
    // Radians, at least 0: half the width of the random offset added to the aim.
    float aimError = 0.0f;
    // Seconds between two shots of the bot, on top of the tank's own cooldown.
    float fireInterval = 0.0f;
    // Multiplies the bot's throttle command.
    float speed = 0.0f;
    // World units: the distance at which the bot prefers to circle its target.
    float standoffDistance = 0.0f;

    bool operator==(const BotDifficulty&) const = default;

    static const BotDifficulty& easy();
    static const BotDifficulty& normal();
    static const BotDifficulty& hard();
    // easy, normal, hard, in that order; the settings store an index into it.
    static const std::vector<BotDifficulty>& all();
};

}  // namespace rf

template <>
struct std::hash<rf::BotDifficulty> {
    std::size_t operator()(const rf::BotDifficulty& difficulty) const noexcept;
};
