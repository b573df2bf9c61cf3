/*
 * Builds world-space segments for the names above other tanks. Each name's drawable form is cut
 * and sanitised once per change through the builder's cache, then fitted to 16 label heights and
 * centred on an anchor above the tank. The text is laid along the camera's horizontal right vector
 * and a derived up vector. The cache pays off only when one builder is kept across frames.
 */
#include "WireframeRenderer/Scene/NameTags.hpp"

#include <algorithm>

#include "TankSimulation/DeterministicMath.hpp"
#include "TankSimulation/Text/PlayerName.hpp"
#include "WireframeRenderer/Text/Characters.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf {
namespace {

// Tank ids are 0 ... 255: one cached name per possible tank.
constexpr std::size_t maxCachedNames = 256;

// The pen after drawing `text` along the label's right vector from x0.
float appendLabelText(std::vector<EdgeSegment>& out, std::string_view text, float x0, float c,
                      Float3 anchor, Float3 right, Float3 up, Float4 color) {
    // Glyph points arrive in cell units; scaling by c and adding the pen x places them along right
    // and up from the anchor.
    return StrokeTypeface::layOut(text, x0, c, [&](float x, Float2 p, Float2 q) {
        out.push_back({anchor + right * (x + c * p.x) + up * (c * p.y),
                       anchor + right * (x + c * q.x) + up * (c * q.y), color});
    });
}

}  // namespace

float NameTagLayout::height(float distance, float viewHeight) {
    // 12 units per unit of distance, divided by the view height: distance 20 in a 480-point view
    // gives 0.5, inside the clamps; a view of 1 point or less skips the division, so distance 1
    // gives 12, clamped to 0.9.
    float h = distance * 12.0f;
    if (viewHeight > 1.0f) {
        h /= viewHeight;
    }
    return std::clamp(h, minHeight, maxHeight);
}

std::string NameTagLayout::text(std::string_view name) {
    return StrokeTypeface::sanitize(PlayerName::cut(name));
}

NameTagBuilder::NameTagBuilder() { cache_.reserve(maxCachedNames); }

const std::string& NameTagBuilder::textFor(TankID tank, const std::string& name) {
    auto entry = std::find_if(cache_.begin(), cache_.end(),
                              [&](const CachedName& c) { return c.tank == tank; });
    if (entry == cache_.end()) {
        if (cache_.size() >= maxCachedNames) {
            cache_.clear();  // only reachable with ids outside the tank id range
        }
        entry = cache_.insert(cache_.end(), {tank, {}, {}});
    }
    // An entry whose drawable form came out empty is rebuilt on every call, as is one whose name
    // changed.
    if (entry->text.empty() || entry->name != name) {
        entry->name = name;
        entry->text = NameTagLayout::text(name);
    }
    return entry->text;
}

void NameTagBuilder::append(std::vector<EdgeSegment>& out, const RenderFrame& frame,
                            const Camera& camera, const RenderStyle& style, float viewHeight) {
    const dmath::SinCos yaw = dmath::sincos(camera.yaw);
    const Float3 f = camera.forward();
    const Float3 right{yaw.cos, 0.0f, yaw.sin};
    // Perpendicular to both right and f, so right and up span the label's plane.
    const Float3 up = normalize(cross(right, f));
    const Float3 eye = camera.position;
    const Vec2 eyeGround{eye.x, eye.z};

    for (const Tank& tank : frame.world.tanks) {
        if (!tank.isAlive() || tank.id == frame.playerID) {
            continue;
        }
        const auto named = frame.tankNames.find(tank.id);
        if (named == frame.tankNames.end() || named->second.empty()) {
            continue;
        }
        if (frame.world.arena.raycast(eyeGround, tank.position, 0.0f)) {
            continue;
        }
        const Float3 anchor{tank.position.x, NameTagLayout::anchorHeight, tank.position.y};
        const Float3 d = anchor - eye;
        // Written negated so a NaN depth is skipped, along with anything at or behind the near
        // plane.
        if (!(dot(f, d) > camera.nearPlane)) {
            continue;
        }
        const float h = NameTagLayout::height(length(d), viewHeight);
        const StrokeTypeface::Fitted fitted =
            StrokeTypeface::fitted(textFor(tank.id, named->second), h, 16.0f * h);
        // The width counts the kept characters by grapheme, plus one per trailing full stop.
        const std::size_t characters =
            text::graphemeCount(fitted.prefix) + static_cast<std::size_t>(fitted.fullStops);
        const float c = h / 6.0f;
        // Starting half the width left of the anchor centres the label on it.
        const float x0 = -StrokeTypeface::width(characters, h) / 2.0f;
        const Float4 team = style.teamColor(tank.team);
        // Moves each channel 35% of the way to 1: 0.2 becomes 0.48, and an alpha of 1 stays 1.
        const auto lighten = [](float k) { return k + (1.0f - k) * 0.35f; };
        const Float4 color{lighten(team.x), lighten(team.y), lighten(team.z), lighten(team.w)};
        const float after = appendLabelText(out, fitted.prefix, x0, c, anchor, right, up, color);
        // The dots start at the pen left after the prefix; with fullStops 0 the text is empty.
        appendLabelText(out, std::string_view("...").substr(0, fitted.fullStops), after, c, anchor,
                        right, up, color);
    }
}

std::vector<EdgeSegment> nameTagSegments(const RenderFrame& frame, const Camera& camera,
                                         const RenderStyle& style, float viewHeight) {
    std::vector<EdgeSegment> out;
    // A temporary builder, so its cache is dropped after this one frame.
    NameTagBuilder().append(out, frame, camera, style, viewHeight);
    return out;
}

}  // namespace rf
