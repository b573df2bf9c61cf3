#pragma once

// A line of system-font text set as the desktop's text layout sets it. The line is put in the
// order it is seen (the bidirectional algorithm's runs); each run is cut where its script
// changes, where emoji begin and end, and where the font changes: each character is drawn by
// the first font of its face's list (`FontCatalog`, sorted for the language its script is
// written in) that has it, a space or other invisible character by the font beside it. Each
// piece is shaped by HarfBuzz with the whole line around it, so Arabic joins across fonts,
// Indic scripts reorder and form conjuncts, and marks stand where their font puts them. Every
// glyph's advance is rounded to a whole pixel, as the desktop lays text out for the screen.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "App/Menus/Fonts/FontCatalog.hpp"
#include "App/Menus/Fonts/FontFiles.hpp"
#include "App/Menus/Text/TextMeasure.hpp"

struct hb_buffer_t;

namespace rf::menus {

// A glyph that shows nothing where an invisible character (a joiner, a variation selector)
// stands.
constexpr std::uint32_t invisibleGlyph = 0x0FFFFFFF;

// One glyph of a set line, in pixels.
struct ShapedGlyph {
    FontFiles::Id font = 0;
    std::uint32_t glyph = 0;
    // From the line's left end to the glyph's origin, and from the baseline down to it.
    float x = 0;
    float y = 0;
    // The byte offset in the line of the first character of the cluster it draws.
    std::uint32_t cluster = 0;
};

struct ShapedLine {
    // From left to right.
    std::vector<ShapedGlyph> glyphs;
    // Where each character stands (`SetLine`), in pixels, the line's advance among it.
    SetLine set;
    // Above and below the baseline, as the face's first font sets them.
    FontExtents extents;
};

class TextShaper final {
public:
    // `language` is the desktop's (`desktopLanguage`); `files` must outlive this.
    TextShaper(std::shared_ptr<const FontCatalog> catalog, FontFiles& files, std::string language);
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    // `line` (without line breaks) read in `direction`, in `face` at an em of `pixels`, with
    // `tracking` pixels between characters (none after the last; a letter-spaced line has its
    // ligatures left apart).
    ShapedLine shape(std::string_view line, LineDirection direction, FontFace face, float pixels,
                     float tracking = 0);
    // The face's first font, which sets a line's height; none without fonts.
    std::optional<FontFiles::Id> primary(FontFace face);
    const std::string& language() const { return language_; }

private:
    struct List;
    List& list(const FontRequest& request);
    // The first font of `request`'s list that has `c`, or none.
    std::optional<FontFiles::Id> fontFor(const FontRequest& request, char32_t c);
    // The first font of `request`'s list that opens.
    std::optional<FontFiles::Id> first(const FontRequest& request);

    std::shared_ptr<const FontCatalog> catalog_;
    FontFiles& files_;
    std::string language_;
    std::vector<std::unique_ptr<List>> lists_;
    hb_buffer_t* buffer_ = nullptr;
};

}  // namespace rf::menus
