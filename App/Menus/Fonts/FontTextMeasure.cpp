/*
 * Measures and sets lines from the shaped result of `fonts_.shape` once the fonts are loaded.
 * Until then each call falls back to the base `TextMeasure`, or to `EstimatedTextMeasure` for a
 * plain width, so callers get a measurement either way.
 */
#include "App/Menus/Fonts/FontTextMeasure.hpp"

namespace rf::menus {

float FontTextMeasure::width(std::string_view text, float size, float tracking,
                             FontFace face) const {
    if (!fonts_.loaded()) return EstimatedTextMeasure().width(text, size, tracking, face);
    return fonts_.shape(face, size, tracking, text)->set.width;
}

float FontTextMeasure::hyphenatedWidth(std::string_view text, float size, float tracking,
                                       FontFace face) const {
    if (!fonts_.loaded()) return TextMeasure::hyphenatedWidth(text, size, tracking, face);
    // Shaped left to right with the trailing hyphen, so the width includes it.
    return fonts_.shape(face, size, tracking, text, LineDirection::leftToRight, true)->set.width;
}

SetLine FontTextMeasure::setLine(std::string_view line, LineDirection direction, float size,
                                 FontFace face, float tracking, bool hyphen) const {
    if (!fonts_.loaded()) {
        return TextMeasure::setLine(line, direction, size, face, tracking, hyphen);
    }
    return fonts_.shape(face, size, tracking, line, direction, hyphen)->set;
}

LineExtents FontTextMeasure::lineExtents(std::string_view line, LineDirection direction, float size,
                                         FontFace face) const {
    if (!fonts_.loaded()) return TextMeasure::lineExtents(line, direction, size, face);
    // Shaped without tracking or hyphen, so extents depend only on the line, direction, size and
    // face.
    return fonts_.shape(face, size, 0, line, direction)->set.extents;
}

}  // namespace rf::menus
