#pragma once

// Glyphs rasterised into one texture's pixels, with where each glyph lies in it and how it
// is set: what the menus' font atlases are made of. Nothing here touches Dear ImGui, so the
// first sheet is rasterised on a worker thread while the window opens, and the main thread
// only hands its glyphs to an atlas.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Menus/Fonts/FontCatalog.hpp"

namespace rf::menus {

// The font files the sheets are rasterised from, each mapped read-only once: a sheet reads
// only the tables and glyphs it needs, and the pages of a large collection it never touches
// stay on disk. Used by one thread at a time.
class FontFiles final {
public:
    FontFiles();
    ~FontFiles();
    FontFiles(const FontFiles&) = delete;
    FontFiles& operator=(const FontFiles&) = delete;

    struct Face;
    // The face of `source` ready to rasterise, or null when its file cannot be read.
    const Face* face(const FontSource& source);
    // Ascender minus descender of `source`, in em: a face set to a line height of h pixels has
    // an em of h / lineExtentInEm pixels.
    std::optional<float> lineExtentInEm(const FontSource& source);

private:
    struct Mapped;
    std::vector<std::unique_ptr<Mapped>> files_;
    std::vector<std::unique_ptr<Face>> faces_;
};

// One glyph as an atlas sets it: its quad relative to the pen at the line's top left, in
// pixels, its place in the texture (0 to 1), and the pen's advance.
struct SheetGlyph {
    char32_t character = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float advance = 0;
};

// What one font of a sheet holds: a face at one line height, its characters from the fonts
// of the face's chain.
struct SheetFontRequest {
    FontFace face = FontFace::sans;
    std::size_t sizeIndex = 0;
    // Pixels from the top of the line to its bottom, as the chain's first font draws it.
    float size = 0;
    std::vector<FontSource> chain;
    // `characters[s]` come from `chain[s]`; each list ascending.
    std::vector<std::vector<char32_t>> characters;
};

struct SheetFont {
    FontFace face = FontFace::sans;
    std::size_t sizeIndex = 0;
    float size = 0;
    // From the line's top down to the baseline, and from the baseline to the line's bottom
    // (negative), whole pixels.
    float ascent = 0;
    float descent = 0;
    std::vector<SheetGlyph> glyphs;
};

// A rectangle of the sheet kept free of glyphs for pixels of the caller's own.
struct SheetArea {
    int width = 0;
    int height = 0;
    // Where it was placed; both -1 when it did not fit.
    int x = -1;
    int y = -1;
};

struct GlyphSheet {
    int width = 0;
    int height = 0;
    // RGBA, white with the glyphs' coverage as alpha, the top row first.
    std::vector<std::uint32_t> pixels;
    // In the order of the requests; a request whose first font cannot be read is left out.
    std::vector<SheetFont> fonts;
};

// Rasterises what `requests` ask for into one sheet `width` pixels wide, as high as it needs.
// The chain's first font is scaled to the request's line height and drawn oversampled; every
// further one is scaled to the same em, so its glyphs stand as tall as the first font's
// beside them, on the same baseline. A combining mark takes no room and has its ink centred
// on the pen, so that a text's layout can stand it over the middle of its letter. `areas` are
// placed in the sheet beside the glyphs, transparent.
GlyphSheet rasterise(FontFiles& files, const std::vector<SheetFontRequest>& requests, int width,
                     std::vector<SheetArea>* areas = nullptr);

}  // namespace rf::menus
