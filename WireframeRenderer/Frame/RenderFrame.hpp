#pragma once

// What the game session hands the renderer for one frame, and what the renderer reports
// back. Plain values; the session fills them, the renderer only reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "TankSimulation/World.hpp"
#include "TankSimulation/WorldEvent.hpp"
#include "WireframeRenderer/Frame/UUID.hpp"
#include "WireframeRenderer/Math/VectorMath.hpp"

namespace rf {

// A point and a size in view points (the platform's double-precision view units).
struct ViewPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const ViewPoint&) const = default;
};

struct ViewSize {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const ViewSize&) const = default;
};

// One scoreboard line.
struct HUDLine {
    std::string text;   // a tank's name
    std::string value;  // the score beside it
    Float4 color;

    bool operator==(const HUDLine&) const = default;
};

// One extra shape of the display, in display space (points, origin at the view's centre, y up).
struct HUDShape {
    struct Line {
        Float2 from;
        Float2 to;
        Float4 color;
        bool operator==(const Line&) const = default;
    };
    struct Circle {
        Float2 center;
        float radius = 0.0f;
        Float4 color;
        bool operator==(const Circle&) const = default;
    };
    struct Text {
        std::string text;
        Float2 origin;  // lower-left corner of the text
        float height = 0.0f;
        Float4 color;
        bool operator==(const Text&) const = default;
    };

    // A rectangle filled with the colour, blended by its alpha over what the display drew
    // before it and under what it draws after.
    struct Fill {
        Float2 from;  // one corner
        Float2 to;    // the opposite corner
        Float4 color;
        bool operator==(const Fill&) const = default;
    };

    std::variant<Line, Circle, Text, Fill> shape;

    static HUDShape line(Float2 from, Float2 to, Float4 color) { return {Line{from, to, color}}; }
    static HUDShape circle(Float2 center, float radius, Float4 color) {
        return {Circle{center, radius, color}};
    }
    static HUDShape text(std::string text, Float2 origin, float height, Float4 color) {
        return {Text{std::move(text), origin, height, color}};
    }
    static HUDShape fill(Float2 from, Float2 to, Float4 color) { return {Fill{from, to, color}}; }

    bool operator==(const HUDShape&) const = default;
};

// The heads-up display model of one frame. A default-made state shows the reticle and the
// hull indicator with a full reload bar and nothing else.
struct HUDState {
    bool showReticle = true;
    bool showHullIndicator = true;
    float hullRelativeYaw = 0.0f;  // hull minus turret heading, wrapped, radians
    float reloadProgress = 1.0f;   // 0 right after firing, 1 or more when ready
    std::int64_t health = 0;
    std::int64_t maxHealth = 0;
    std::vector<HUDLine> scoreLines;  // top to bottom
    std::string timerText;
    std::optional<std::string> headline;
    std::optional<std::string> subline;
    std::optional<std::string> footnote;
    float hitMarker = 0.0f;  // 1 right after the player hit a tank, fading to 0
    std::vector<std::string> performanceLines;
    std::vector<HUDShape> overlay;

    bool operator==(const HUDState&) const = default;
};

// One frame for the renderer. A frame whose world has no tank `playerID` is not drawn.
struct RenderFrame {
    World world;  // as the session wants it seen (interpolated)
    TankID playerID;
    HUDState hud;
    std::vector<WorldEvent> events;  // since the previous frame
    std::optional<UUID> matchID;
    std::unordered_map<TankID, std::string> tankNames;
};

// What the renderer reports after encoding a frame.
struct FrameReport {
    std::uint64_t frameIndex = 0;  // counts from 1, never resets
    std::int64_t drawCalls = 0;

    bool operator==(const FrameReport&) const = default;
};

// The GPU time of an earlier frame.
struct GPUReport {
    std::uint64_t frameIndex = 0;
    double gpuSeconds = 0.0;

    bool operator==(const GPUReport&) const = default;
};

}  // namespace rf
