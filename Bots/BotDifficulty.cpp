/*
 * Defines the three difficulty presets and a hash that agrees with the defaulted field-by-field
 * equality. Equal difficulties feed the same name and the same float bits, in the same order, into
 * the hash.
 */
#include "Bots/BotDifficulty.hpp"

#include <bit>
#include <cstdint>

namespace rf {

const BotDifficulty& BotDifficulty::easy() {
    // The values follow the field order: turret responsiveness, aim error in radians, fire
    // interval in seconds, speed, and standoff distance in world units.
    static const BotDifficulty preset{"Easy", 0.35f, 0.14f, 1.8f, 0.6f, 18.0f};
    return preset;
}

const BotDifficulty& BotDifficulty::normal() {
    static const BotDifficulty preset{"Normal", 0.6f, 0.07f, 1.1f, 0.85f, 16.0f};
    return preset;
}

const BotDifficulty& BotDifficulty::hard() {
    static const BotDifficulty preset{"Hard", 0.95f, 0.025f, 0.65f, 1.0f, 14.0f};
    return preset;
}

const std::vector<BotDifficulty>& BotDifficulty::all() {
    // Copies the presets in this order, so indices 0, 1 and 2 mean easy, normal and hard.
    static const std::vector<BotDifficulty> presets{easy(), normal(), hard()};
    return presets;
}

}  // namespace rf

std::size_t std::hash<rf::BotDifficulty>::operator()(
    const rf::BotDifficulty& difficulty) const noexcept {
    std::size_t seed = std::hash<std::string>{}(difficulty.name);
    const auto feed = [&seed](float value) {
        // -0 and 0 compare equal, so they must hash alike.
        const float canonical = value == 0.0f ? 0.0f : value;
        const auto bits = std::bit_cast<std::uint32_t>(canonical);
        // Each field folds into the running seed, so swapping the values of two fields changes the
        // hash.
        seed ^= std::hash<std::uint32_t>{}(bits) + 0x9E3779B97F4A7C15u + (seed << 6) + (seed >> 2);
    };
    feed(difficulty.turretResponsiveness);
    feed(difficulty.aimError);
    feed(difficulty.fireInterval);
    feed(difficulty.speed);
    feed(difficulty.standoffDistance);
    return seed;
}
