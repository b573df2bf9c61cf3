#pragma once

// The font files the menus draw from, each mapped read-only once and opened once: HarfBuzz
// shapes text with a font and FreeType rasterises its glyphs, both over the same mapped bytes,
// so the pages of a large collection that no text needs stay on disk. Used by one thread at a
// time (made on a worker at start-up, then the main thread's).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "App/Menus/Fonts/FontCatalog.hpp"

struct hb_font_t;

namespace rf::menus {

// One glyph's pixels: RGBA, white with the coverage as alpha for an outline glyph, its own
// colours (not premultiplied) for a colour one, the top row first.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    // From the glyph's origin on the baseline to the bitmap's left edge, and up to its top.
    int left = 0;
    int top = 0;
    bool color = false;
    std::vector<std::uint32_t> pixels;
};

// Ascender and descender of a font at a size, in pixels, both positive.
struct FontExtents {
    float ascent = 0;
    float descent = 0;
};

class FontFiles final {
public:
    using Id = std::uint32_t;

    FontFiles();
    ~FontFiles();
    FontFiles(const FontFiles&) = delete;
    FontFiles& operator=(const FontFiles&) = delete;

    // The font of `source`, opened once; none when its file cannot be read or holds no font.
    std::optional<Id> open(const FontSource& source);
    const FontSource& source(Id id) const;

    // The font as HarfBuzz shapes with it at `pixels` (its em), its positions in 1024ths of a
    // pixel. Kept for the life of this.
    hb_font_t* shaper(Id id, float pixels);
    FontExtents extents(Id id, float pixels);
    // The glyph drawn at an em of `pixels` (whole): outlines hinted lightly along the vertical
    // axis, as the desktop's text does by default, or not at all (`hinted` false: the small
    // digits of a hex box); a bitmap font's colour glyph (an emoji) scaled from its nearest
    // strike. None for a glyph without ink.
    std::optional<GlyphBitmap> rasterise(Id id, std::uint32_t glyph, int pixels,
                                         bool hinted = true);

private:
    struct Font;
    struct Mapped;
    struct Library;
    std::unique_ptr<Library> library_;
    std::vector<std::unique_ptr<Font>> fonts_;
};

}  // namespace rf::menus
