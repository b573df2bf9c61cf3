#pragma once

// The measure of the menus' system-font texts with the loaded fonts, in points: a text is set
// at an em of its size in points, which is how it is drawn, scaled to the screen. Without the
// fonts, the estimate stands in.

#include <string_view>

#include "App/Menus/Fonts/MenuFonts.hpp"
#include "App/Menus/Text/TextMeasure.hpp"

namespace rf::menus {

class FontTextMeasure final : public TextMeasure {
public:
    explicit FontTextMeasure(MenuFonts& fonts) : fonts_(fonts) {}
    float width(std::string_view text, float size, float tracking, FontFace face) const override;
    float lineHeight(float size) const override { return size * 1.25f; }
    float hyphenatedWidth(std::string_view text, float size, float tracking,
                          FontFace face) const override;
    // The line as the shaper sets it: its clusters and characters where its glyphs stand.
    SetLine setLine(std::string_view line, LineDirection direction, float size, FontFace face,
                    float tracking = 0, bool hyphen = false) const override;
    // The set line's extents, read where it is kept.
    LineExtents lineExtents(std::string_view line, LineDirection direction, float size,
                            FontFace face) const override;

private:
    MenuFonts& fonts_;
};

}  // namespace rf::menus
