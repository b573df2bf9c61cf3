#pragma once

// The system fonts of the menus, as the desktop's text layout has them: each line of text set
// by the shaper (fontconfig's fallback for every character, HarfBuzz shaping) and kept per
// text, its glyphs rasterised by FreeType into one glyph sheet as texts first show them. The
// sheet is also Dear ImGui's texture (its white pixel and the rows it draws thick lines from
// stand in its top-left corner), so shapes and text are drawn from one texture. The fonts are
// found and the menus' Latin glyphs rasterised on a worker thread at start-up (`prepare`),
// beside the window's opening.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "App/Menus/Fonts/FontCatalog.hpp"
#include "App/Menus/Fonts/FontFiles.hpp"
#include "App/Menus/Fonts/GlyphAtlas.hpp"
#include "App/Menus/Fonts/TextShaper.hpp"

namespace rf::menus {

// `text` as Dear ImGui's own font draws it where no font is installed: each letter and its
// combining marks composed into one character where Unicode has one (NFC); a character
// (grapheme cluster) with anything beyond U+FFFF in it, most emoji among them, becomes one
// U+FFFD replacement mark; invisible format characters (joiners, variation selectors) are left
// out, and malformed UTF-8 shows as the mark too. Its runs written
// right to left put in the order they are seen (`inVisualOrder`, the line itself read left to
// right, as every line of the menus). Returns `text` itself when nothing changes (the usual
// case, without allocating), else a view of `scratch`.
std::string_view drawableText(std::string_view text, std::string& scratch);

class MenuFonts final {
public:
    // Lines kept set: twice as many as a screen measures and draws at most, so that a screen
    // standing still sets none (a description of 4000 ideographs is measured an ideograph at
    // a time as its lines wrap, then line by line). Past that, or past `shapedTextLimit`, the
    // lines used least recently go until half of each is left, and are set again when they
    // show.
    static constexpr std::size_t shapedLineLimit = 16384;
    // Bytes of text in the lines kept: what they hold stays bounded however long they are (a
    // word of thousands of letters, typed a letter at a time, is a line of its own each time),
    // twice what a screen measures and draws, and more.
    static constexpr std::size_t shapedTextLimit = 256 * 1024;

    // The fonts found, the shaper and the first glyphs rasterised, as plain data: made on any
    // thread, touching neither Dear ImGui's state nor anything of the app.
    struct Prepared {
        std::shared_ptr<const FontCatalog> catalog;
        std::unique_ptr<FontFiles> files;
        std::unique_ptr<TextShaper> shaper;
        std::unique_ptr<GlyphAtlas> atlas;
        ImVec2 whitePixel{};
        std::array<ImVec4, IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1> lines{};
        bool loaded = false;
    };
    // `sheetSize`: the glyph sheet's side, in pixels.
    static Prepared prepare(std::shared_ptr<const FontCatalog> catalog,
                            std::string language = desktopLanguage(),
                            int sheetSize = GlyphAtlas::defaultSize);

    // The fonts of `prepared`, for Dear ImGui; on the thread that draws. Without the fonts
    // (none installed) no text has a font here and Dear ImGui's own font stands in.
    explicit MenuFonts(Prepared prepared);
    // Finds the fonts itself.
    MenuFonts();
    ~MenuFonts();
    MenuFonts(const MenuFonts&) = delete;
    MenuFonts& operator=(const MenuFonts&) = delete;

    bool loaded() const { return loaded_; }

    // `line` set in `face` at an em of `pixels`, with `tracking` pixels between characters;
    // kept per text, so a line shown frame after frame is set once (`shapedLineLimit`). The line is
    // shared with the caller, who may hold it as long as it likes: lines the keeping lets go of
    // live on in the hands that hold them.
    std::shared_ptr<const ShapedLine> shape(FontFace face, float pixels, float tracking,
                                            std::string_view line,
                                            LineDirection direction = LineDirection::leftToRight,
                                            bool hyphen = false);

    // Lines kept set now, and the bytes of their text.
    std::size_t keptLines() const;
    std::size_t keptText() const;
    // Lines set so far: a line kept is not set again.
    std::uint64_t linesSet() const;

    // Per frame, before drawing.
    void beginFrame() { atlas_->beginFrame(); }
    // Where `glyph` lies in the sheet, rasterised at an em of `pixels` (whole); none for a
    // glyph without ink or without room.
    std::optional<AtlasGlyph> place(const ShapedGlyph& glyph, int pixels) {
        return atlas_->place({glyph.font, glyph.glyph, static_cast<std::uint16_t>(pixels)},
                             *files_);
    }
    const GlyphAtlas& sheet() const { return *atlas_; }
    // The hex box of a character no font has, in `font` at an em of `pixels` (whole).
    HexBox hexBox(FontFiles::Id font, int pixels) { return shaper_->hexBox(font, pixels); }
    // Where the glyph of hex digit `digit` (0 to 15) of `box` lies in the sheet, drawn at the
    // box's digits' em; none where the box has no digits' font or it no such glyph.
    std::optional<AtlasGlyph> placeDigit(const HexBox& box, int digit) {
        const std::uint32_t glyph = box.digitGlyphs[static_cast<std::size_t>(digit & 15)];
        if (!box.digitFont || glyph == 0) return std::nullopt;
        return atlas_->place(
            {*box.digitFont, glyph, static_cast<std::uint16_t>(box.digitPixels), box.digitsHinted},
            *files_);
    }
    // The sheet's pixels placed since the last call, for its texture.
    std::vector<SheetUpdate> takeSheetUpdates() { return atlas_->takeUpdates(); }
    const FontFiles& files() const { return *files_; }

    // Dear ImGui's atlas for a context: its white pixel and line rows in the glyph sheet, and
    // a font of its own that draws nothing (Dear ImGui insists on one). Without the fonts,
    // Dear ImGui's own font and texture.
    ImFontAtlas& contextAtlas() { return *context_; }

private:
    struct Kept;
    struct KeptLines;

    std::shared_ptr<const FontCatalog> catalog_;
    std::unique_ptr<FontFiles> files_;
    std::unique_ptr<TextShaper> shaper_;
    std::unique_ptr<GlyphAtlas> atlas_;
    std::unique_ptr<ImFontAtlas> context_;
    std::unique_ptr<KeptLines> kept_;
    std::uint32_t contextPixel_ = 0;
    bool loaded_ = false;
};

}  // namespace rf::menus
