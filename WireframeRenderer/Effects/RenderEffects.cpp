/*
 * Turns world events into short-lived bursts and tank flashes, and draws the bursts as line
 * segments. Each `update` first decides whether the world continues the previous frame, by match
 * id, round and a tick that does not go back, and resets if not. It then ages and expires what
 * exists and adds new effects for the frame's events. `segments` rebuilds its shared segment list
 * from the live bursts on every call. Capacity is reserved in the constructor; when it is full,
 * new bursts and new flashes are dropped and the vectors do not grow.
 */
#include "WireframeRenderer/Effects/RenderEffects.hpp"

#include <algorithm>
#include <utility>

#include "WireframeRenderer/Math/CircleSteps.hpp"

namespace rf {
namespace {

// Tank ids are 0 ... 255, so there is never more than one flash per id of that range.
constexpr std::size_t maxFlashes = 256;

// Linear search by id; nullptr when the tank is not in this world. `update` uses it to drop
// flashes of tanks that are gone and to skip events about them.
const Tank* findTank(const World& world, TankID id) {
    for (const Tank& tank : world.tanks) {
        if (tank.id == id) {
            return &tank;
        }
    }
    return nullptr;
}

}  // namespace

RenderEffects::RenderEffects(RenderStyle style) : style_(std::move(style)) {
    bursts_.reserve(maxBursts);
    flashes_.reserve(maxFlashes);
    // 128 bursts times 28 segments gives 3584, the most `segments` can produce, so refilling never
    // reallocates.
    segments_.reserve(maxBursts * segmentsPerBurst);
}

// `segments_` is not cleared here; `segments` rebuilds it on its next call. With `lastRound_`
// empty, the next `update` cannot count as continuing, so it resets again, which changes nothing,
// and then records the new keys.
void RenderEffects::reset() {
    bursts_.clear();
    flashes_.clear();
    lastMatchID_.reset();
    lastRound_.reset();
    lastTick_.reset();
}

// `update` restarts an existing entry instead of adding a second one, so the first match is the
// only one.
std::optional<float> RenderEffects::flash(TankID tank) const {
    for (const Flash& f : flashes_) {
        if (f.tank == tank) {
            return f.remaining;
        }
    }
    return std::nullopt;
}

void RenderEffects::addBurst(const Burst& burst) {
    // Past 128 live bursts a new one is dropped, so older bursts win over newer ones.
    if (bursts_.size() < maxBursts) {
        bursts_.push_back(burst);
    }
}

void RenderEffects::update(float dt, std::span<const WorldEvent> events, const World& world,
                           const std::optional<UUID>& matchID) {
    // An equal tick counts as continuing. Going from tick 100 to 99 in the same match and round
    // resets everything.
    const bool continues = matchID == lastMatchID_ && lastRound_ == world.round &&
                           (!lastTick_ || world.tick >= *lastTick_);
    if (!continues) {
        reset();
    }
    // Recorded after the check so the next frame compares against this one.
    lastMatchID_ = matchID;
    lastRound_ = world.round;
    lastTick_ = world.tick;

    for (Burst& burst : bursts_) {
        burst.age += dt;
    }
    // Erasing at age >= lifetime keeps every drawn burst at t = age / lifetime below 1, so its
    // fade stays above 0.
    std::erase_if(bursts_, [](const Burst& b) { return b.age >= b.lifetime; });

    // A flash with 0.18 left and dt 0.2 is removed, never left at zero or below. Otherwise it is
    // shortened, and removed if its tank left the world.
    std::erase_if(flashes_, [&](Flash& f) {
        if (f.remaining > dt) {
            f.remaining -= dt;
            return findTank(world, f.tank) == nullptr;
        }
        return true;
    });

    // Ground (x, y) maps to scene (x, h, y), so an impact is placed at barrel height. Its 2D
    // normal is laid into the xz plane.
    const float barrelHeight = world.tuning.barrelHeight;
    for (const WorldEvent& event : events) {
        if (const auto* impact = event.as<WorldEvent::ShellImpact>()) {
            addBurst({Burst::Kind::impact,
                      {impact->position.x, barrelHeight, impact->position.y},
                      {impact->normal.x, 0.0f, impact->normal.y},
                      style_.spark,
                      0.0f,
                      impactLifetime});
        } else if (const auto* damaged = event.as<WorldEvent::TankDamaged>()) {
            if (findTank(world, damaged->tank) == nullptr) {
                continue;
            }
            // A repeated hit restarts the tank's flash at full duration instead of adding an
            // entry.
            const auto existing =
                std::find_if(flashes_.begin(), flashes_.end(),
                             [&](const Flash& f) { return f.tank == damaged->tank; });
            if (existing != flashes_.end()) {
                existing->remaining = flashDuration;
            } else if (flashes_.size() < maxFlashes) {
                flashes_.push_back({damaged->tank, flashDuration});
            }
        } else if (const auto* destroyed = event.as<WorldEvent::TankDestroyed>()) {
            // Destruction debris starts 1.2 above the tank's ground position; a respawn ring lies
            // at 0.15, in the team's colour.
            if (const Tank* tank = findTank(world, destroyed->tank)) {
                addBurst({Burst::Kind::destruction,
                          {tank->position.x, 1.2f, tank->position.y},
                          {0.0f, 1.0f, 0.0f},
                          style_.destruction,
                          0.0f,
                          destructionLifetime});
            }
        } else if (const auto* respawned = event.as<WorldEvent::TankRespawned>()) {
            if (const Tank* tank = findTank(world, respawned->tank)) {
                addBurst({Burst::Kind::respawn,
                          {tank->position.x, 0.15f, tank->position.y},
                          {0.0f, 1.0f, 0.0f},
                          teamColor(style_.teamColors, tank->team),
                          0.0f,
                          respawnLifetime});
            }
        }
    }
}

const std::vector<EdgeSegment>& RenderEffects::segments() {
    segments_.clear();
    // Normally a no-op, since the constructor reserved the maximum.
    segments_.reserve(bursts_.size() * segmentsPerBurst);
    for (const Burst& burst : bursts_) {
        appendBurstSegments(burst);
    }
    return segments_;
}

void RenderEffects::appendBurstSegments(const Burst& burst) {
    // Colours fade by darkening with alpha kept at 1. For example, an impact 0.175 s old has t =
    // 0.5, so its colour is halved and its rays span 0.88 to 1.6.
    const float t = burst.age / burst.lifetime;
    const float fade = 1.0f - t;
    const Float4 color{burst.color.x * fade, burst.color.y * fade, burst.color.z * fade, 1.0f};
    const Float3 o = burst.origin;
    switch (burst.kind) {
    case Burst::Kind::impact: {
        // A cone of rays around the surface normal, lifted upward, growing from 0.4 to 2.8.
        const float outer = 2.4f * t + 0.4f;
        const float inner = 0.55f * outer;
        const Float3 n = burst.normal;
        // The normal turned a quarter turn about the up axis: horizontal and perpendicular to it,
        // the sideways spread of the cone.
        const Float3 across{-n.z, 0.0f, n.x};
        for (const dmath::SinCos& a : std::span(circleSteps<10>()).first(10)) {
            const Float3 d = normalize(0.9f * n + (0.8f * a.cos) * across +
                                       Float3{0.0f, 0.8f * a.sin + 0.25f, 0.0f});
            segments_.push_back({o + d * inner, o + d * outer, color});
        }
        break;
    }
    case Burst::Kind::destruction: {
        // Debris streaks 0.9 long flying out at 7 to 11.5 units a second and sinking with age.
        const float age = burst.age;
        // The streaks sink by 5·age²: after 1 s they have dropped 5 units.
        const Float3 fall{0.0f, -5.0f * age * age, 0.0f};
        for (int k = 0; k < 28; ++k) {
            const dmath::SinCos a = circleSteps<28>()[static_cast<std::size_t>(k)];
            // (3k) & 3 cycles 0, 3, 2, 1, giving speeds of 7, 11.5, 10 and 8.5 units a second.
            const float outer = age * (static_cast<float>((3 * k) & 3) * 1.5f + 7.0f);
            // Clamped so a streak grows out from the origin until it has travelled 0.9.
            const float inner = std::max(0.0f, outer - 0.9f);
            // (7k) % 5 runs over 0 to 4, so elevation ranges from 0.35 to 1.0; for k = 1 it is 2,
            // giving 0.675.
            const float elevation = static_cast<float>((7 * k) % 5) * 0.65f * 0.25f + 0.35f;
            const Float3 d = normalize({a.cos, elevation, a.sin});
            segments_.push_back({o + d * inner + fall, o + d * outer + fall, color});
        }
        break;
    }
    case Burst::Kind::respawn: {
        // A flat ring growing from radius 1 to 6.
        const float r = 1.0f + 5.0f * t;
        // The ring starts at the point with cos 1, sin 0. Each step joins the previous point to
        // the next, so entries 1 to 24 give 24 segments; at t = 0.5 the radius is 3.5.
        Float3 previous{o.x + r, o.y, o.z};
        for (int i = 1; i <= 24; ++i) {
            const dmath::SinCos a = circleSteps<24>()[static_cast<std::size_t>(i)];
            const Float3 next{o.x + r * a.cos, o.y, o.z + r * a.sin};
            segments_.push_back({previous, next, color});
            previous = next;
        }
        break;
    }
    }
}

}  // namespace rf
