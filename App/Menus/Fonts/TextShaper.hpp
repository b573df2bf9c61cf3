#pragma once

// A line of system-font text set as the desktop's text layout sets it, in three passes as it
// does. Itemising: the line is cut where its embedding level (the bidirectional algorithm's
// runs), its script or emoji-ness changes, and where the font changes: each character is drawn
// by the first font of its face's list (`FontCatalog`, sorted for the language its script is
// written in) that has it, a space or other invisible character by the font beside it.
// Shaping: each item is shaped by HarfBuzz with the whole line around it, so Arabic joins
// across fonts, Indic scripts reorder and form conjuncts, and marks stand where their font puts
// them; every glyph's advance is rounded to a whole pixel, as the desktop lays text out for the
// screen. Laying out: the items side by side as they are seen, the glyph clusters' boxes, and
// from them each character's.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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

// A piece of a line that one font shapes, as the itemising pass cuts it: of one embedding
// level, script, language, emoji-ness and font. Its bytes in the line.
struct TextItem {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint8_t level = 0;
    // ICU's script code.
    std::int32_t script = 0;
    std::string language;
    bool emoji = false;
    // None where no font of the face has any of its characters.
    std::optional<FontFiles::Id> font;
    bool rightToLeft() const { return level % 2 == 1; }
    bool operator==(const TextItem&) const = default;
};

// A glyph of an item as HarfBuzz shapes it, in 1024ths of a pixel: its advance rounded to a
// whole pixel, its offsets from the pen (y up), and the byte offset in the line of the first
// character of the cluster it draws.
struct ItemGlyph {
    std::uint32_t glyph = 0;
    std::int32_t xOffset = 0;
    std::int32_t yOffset = 0;
    std::int32_t advance = 0;
    std::uint32_t cluster = 0;
    bool operator==(const ItemGlyph&) const = default;
};

// A character no font has is drawn as the desktop draws it: a box with the character's code
// point in hexadecimal inside. Its glyph is this flag with the code point.
constexpr std::uint32_t hexBoxGlyph = 0x10000000;
constexpr bool isHexBox(std::uint32_t glyph) {
    return (glyph & hexBoxGlyph) != 0 && glyph != invisibleGlyph;
}

// How the hex box of a font at an em of whole pixels is drawn, in whole pixels: the code
// point's digits (four, or six beyond U+FFFF) in `rows` rows of small digits at an em of
// `digitPixels`, each `digitWidth` by `digitHeight` and `pad` apart, in a frame of lines `pad`
// thick, `height` tall and reaching `descent` below the baseline. The digits are glyphs of the
// desktop's monospace font at the style of the box's font (`HexDigitsRequest`), hinted as
// fontconfig has that font at their em; no font where none is installed, and the box shows no
// digits.
struct HexBox {
    int rows = 2;
    int digitPixels = 0;
    int digitWidth = 0;
    int digitHeight = 0;
    int pad = 1;
    int height = 0;
    int descent = 0;
    std::optional<FontFiles::Id> digitFont;
    bool digitsHinted = false;
    // The glyph of each hex digit, 0 to F, in `digitFont`; 0 where it has none.
    std::array<std::uint32_t, 16> digitGlyphs{};
    // The digits of `c` in a row.
    int columns(char32_t c) const { return ((c > 0xFFFF ? 6 : 4) + rows - 1) / rows; }
    // How far the box of `c` advances the pen: as the desktop's layout spaces its box, a pad
    // outside the frame on either side, the frame's line on either side, a gap before the first
    // digit and one after each digit.
    int advance(char32_t c) const { return 5 * pad + columns(c) * (digitWidth + pad); }
    bool operator==(const HexBox&) const = default;
};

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
    // Its glyph clusters and where each character stands (`SetLine`), in pixels, the line's
    // advance and its pieces' and its own extents among it.
    SetLine set;
    // Above and below the baseline, as the face's first font sets them.
    FontExtents extents;
};

// The line set from its items (`TextShaper::itemise`, in text order) and their glyphs
// (`TextShaper::shapeItem`, one list per item, empty for an item without a font): the items
// side by side as they are seen, run by run of `visual` and reversed within a run read right to
// left, `tracking` pixels of letter spacing in 1024ths of a pixel, as the desktop spaces a
// layout: half on either side of each glyph cluster that starts at a caret stop and at either
// end of each item, none at the line's ends (a cluster starting inside a character stands
// between the halves, a mark of no width over its letter); the clusters' boxes, the halves
// among them, and each character's (`placeCharacters`).
// Each tab of `line` (its glyph shows nothing) advanced to the next tab stop, the stops `stops`
// 1024ths of a pixel apart from the line's start, at least an eighth of that past the advance of
// all that is read before it, as the desktop's layout advances a tab where no stops are set.
void advanceTabs(std::string_view line, std::vector<std::vector<ItemGlyph>>& glyphs,
                 std::int32_t stops);

ShapedLine layOutLine(std::string_view line, VisualLine visual, const std::vector<TextItem>& items,
                      const std::vector<std::vector<ItemGlyph>>& glyphs, float tracking);

class TextShaper final {
public:
    // `language` is the desktop's (`desktopLanguage`); `files` must outlive this.
    TextShaper(std::shared_ptr<const FontCatalog> catalog, FontFiles& files, std::string language);
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    // `line` (without line breaks) read in `direction`, in `face` at an em of `pixels`, with
    // `tracking` pixels of letter spacing (`layOutLine`; a letter-spaced line has its ligatures
    // left apart): itemised, each item shaped, its tabs advanced to their stops
    // (`advanceTabs`), and laid out. With `hyphen`, the line
    // ends inside a word and shows a hyphen after its last character, in that character's font
    // (U+2010, or "-" where the font has none), as part of its cluster.
    ShapedLine shape(std::string_view line, LineDirection direction, FontFace face, float pixels,
                     float tracking = 0, bool hyphen = false);

    // `line`, whose runs are `visual`, cut into items in text order: where the level, the
    // script (a character of none taking the script before it, at the start the one after it)
    // or emoji-ness changes, then where the font changes. A character no font of its list has
    // takes the list's first font (its hex box is drawn in it), apart from the fonts beside it.
    // A space or other invisible character takes the font before it; spaces that end an item (but
    // not an item of nothing else) go over to the next font only where that font stands before the
    // item's in the list, so a space stays with the digits before it rather than going to the
    // fallback font after it.
    std::vector<TextItem> itemise(std::string_view line, const VisualLine& visual, FontFace face);
    // The glyphs of `item` (which has a font) at an em of `pixels`, shaped with the whole line
    // around it, in the order they are seen; `apart` leaves ligatures apart; `hyphen` shows a
    // hyphen after the item's last character. A tab shows nothing and takes no room yet.
    std::vector<ItemGlyph> shapeItem(std::string_view line, const TextItem& item, float pixels,
                                     bool apart = false, bool hyphen = false);
    // How far up each item of `items` (text order) stands from the line's baseline, in
    // 1024ths of a pixel at an em of `pixels`: the line's items share the baseline its first
    // item's script hangs from or sits on (an ideograph's face bottom, the Indic scripts'
    // hanging line, the Latin baseline), as the first item's font places it, and an item in
    // another font is moved by where its own font places that one. None for an item without a
    // font.
    std::vector<std::int32_t> baselineShifts(const std::vector<TextItem>& items, float pixels);

    // The face's first font, which sets a line's height; none without fonts.
    std::optional<FontFiles::Id> primary(FontFace face);
    // How far apart the tab stops of a line set in `face` at an em of `pixels` stand, in
    // 1024ths of a pixel (`advanceTabs`).
    std::int32_t tabStops(FontFace face, float pixels);
    // How far a line set in `font` at an em of `pixels` reaches above and below its baseline:
    // the font's ascent and descent, each rounded up to a whole pixel, as the desktop's layout
    // takes a font's logical extents with its metrics hinted for the screen.
    LineExtents lineExtents(FontFiles::Id font, float pixels);
    // The hex box a character no font has takes in `font` at an em of `pixels` (whole).
    HexBox hexBox(FontFiles::Id font, int pixels);
    const std::string& language() const { return language_; }

private:
    struct List;
    // A font of a list, and its place in the list: the lower, the less it falls back.
    struct Choice {
        FontFiles::Id font = 0;
        std::size_t position = 0;
        bool operator==(const Choice&) const = default;
    };
    List& list(const FontRequest& request);
    // The first font of `request`'s list that has `c`, or none.
    std::optional<Choice> fontFor(const FontRequest& request, char32_t c);
    // The first font of `request`'s list that opens.
    std::optional<Choice> first(const FontRequest& request);

    std::shared_ptr<const FontCatalog> catalog_;
    FontFiles& files_;
    std::string language_;
    std::vector<std::unique_ptr<List>> lists_;
    std::map<std::pair<FontFiles::Id, int>, HexBox> hexBoxes_;
    hb_buffer_t* buffer_ = nullptr;
};

}  // namespace rf::menus
