#pragma once

// How wide the menus' system-font texts are, in points: the one question that layout, the
// fields' placement and line breaking ask of the fonts. The real measure reads the loaded
// fonts; the estimate stands in without a window.

#include <cstdint>
#include <string_view>

#include "App/Menus/Text/FontFace.hpp"

namespace rf::menus {

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // The advance of one line in `face`, with `tracking` points added between characters.
    virtual float width(std::string_view text, float size, float tracking, FontFace face) const = 0;
    virtual float lineHeight(float size) const = 0;
    // Counts the changes of the widths this gives (a font's glyphs added or dropped): a text
    // measured under one revision measures the same until the next.
    virtual std::uint64_t revision() const { return 0; }
};

// A fixed advance per character: for tests and anywhere the font is not loaded.
class EstimatedTextMeasure final : public TextMeasure {
public:
    float width(std::string_view text, float size, float tracking, FontFace face) const override;
    float lineHeight(float size) const override { return size * 1.25f; }
};

// Tracking (added letter spacing) of the two system-font texts.
constexpr float labelTracking = 1.1f;
constexpr float noteTracking = 0.6f;
constexpr float fieldFontSize = 14;

}  // namespace rf::menus
