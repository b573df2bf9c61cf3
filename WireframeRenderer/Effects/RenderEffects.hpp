#pragma once

// Short-lived visuals made from world events: sparks where a shell strikes a wall or an
// obstacle, debris where a tank is destroyed, a growing ring where one respawns, and a brief
// colour flash on a tank that takes damage. Bursts are drawn as scene-space line segments;
// flashes only tint the tank's colour, which the renderer applies.
//
// All storage is sized once: at most 128 bursts (3584 segments) and one flash per tank id, so
// a frame never allocates.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "TankSimulation/World.hpp"
#include "TankSimulation/WorldEvent.hpp"
#include "WireframeRenderer/Frame/UUID.hpp"
#include "WireframeRenderer/Style/GPURecords.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf {

class RenderEffects final {
public:
    struct Burst {
        enum class Kind { impact, destruction, respawn };

        Kind kind = Kind::impact;
        Float3 origin;  // scene space
        Float3 normal;  // the struck surface's normal for an impact, up for the others
        Float4 color;
        float age = 0.0f;       // seconds since it began
        float lifetime = 0.0f;  // seconds it lasts

        bool operator==(const Burst&) const = default;
    };

    struct Flash {
        TankID tank;
        float remaining = 0.0f;  // seconds, always positive

        bool operator==(const Flash&) const = default;
    };

    static constexpr std::size_t maxBursts = 128;
    static constexpr std::size_t segmentsPerBurst = 28;  // the most any burst draws
    static constexpr float flashDuration = 0.18f;
    static constexpr float impactLifetime = 0.35f;
    static constexpr float destructionLifetime = 1.4f;
    static constexpr float respawnLifetime = 0.7f;

    // `style` supplies the spark, destruction and team colours; it is never replaced.
    explicit RenderEffects(RenderStyle style);

    // Drops every burst and flash and forgets the previous frame.
    void reset();

    // Once per drawn frame: clears everything on a new match, a new round or a world that went
    // back in time, ages and expires bursts and flashes by `deltaTime` seconds, then turns the
    // frame's events into new ones.
    void update(float deltaTime, std::span<const WorldEvent> events, const World& world,
                const std::optional<UUID>& matchID);

    // The segments that draw every live burst, in scene space. The storage is reused: the
    // reference is valid until the next call.
    const std::vector<EdgeSegment>& segments();

    // The remaining flash time of a tank, if it flashes.
    std::optional<float> flash(TankID tank) const;

    const RenderStyle& style() const { return style_; }
    std::span<const Burst> bursts() const { return bursts_; }
    std::span<const Flash> flashes() const { return flashes_; }
    const std::optional<UUID>& lastMatchID() const { return lastMatchID_; }
    std::optional<std::int64_t> lastRound() const { return lastRound_; }
    std::optional<std::uint64_t> lastTick() const { return lastTick_; }

private:
    void addBurst(const Burst& burst);
    void appendBurstSegments(const Burst& burst);

    RenderStyle style_;
    std::vector<Burst> bursts_;  // oldest first
    std::vector<Flash> flashes_;
    std::optional<UUID> lastMatchID_;
    std::optional<std::int64_t> lastRound_;
    std::optional<std::uint64_t> lastTick_;
    std::vector<EdgeSegment> segments_;
};

}  // namespace rf
