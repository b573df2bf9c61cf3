#pragma once

// The system fonts of the menus. The context's font atlas holds Latin and the punctuation the
// menus' own texts use, built once. Every other character a text on screen needs goes into a
// second atlas of its own (DejaVu's glyph where DejaVu has one, else the CJK font's), built
// again between two frames when a new one shows, so the large fixed set is never rasterised
// twice. The added atlas holds at most `addedCharacterLimit` characters (counted per face) in
// a texture at most `textureWidth` by `addedTextureHeightLimit` pixels: past that the
// characters no text has needed for longest are dropped, and while every held one is on
// screen a further new one draws as the replacement mark until some text leaves the screen.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "App/Menus/FontCatalog.hpp"
#include "App/Menus/GlyphDemand.hpp"

namespace rf::menus {

// `text` as the system font draws it. Dear ImGui indexes glyphs by 16 bits, so a character
// (grapheme cluster) with anything beyond U+FFFF in it, most emoji among them, becomes one
// U+FFFD replacement mark; invisible format characters (joiners, variation selectors) are
// left out, and malformed UTF-8 shows as the mark too. Returns `text` itself when nothing
// changes (the usual case, without allocating), else a view of `scratch`.
std::string_view drawableText(std::string_view text, std::string& scratch);

class MenuFonts final {
public:
    // Each face is rasterised at a few pixel sizes; a text is drawn from the smallest size at
    // least as large as it needs, so it is never blown up far.
    static constexpr std::array<float, 3> sizes{14, 22, 34};
    static constexpr std::size_t addedCharacterLimit = 512;
    static constexpr int textureWidth = 2048;
    static constexpr int addedTextureHeightLimit = 2048;

    explicit MenuFonts(
        std::shared_ptr<const FontCatalog> catalog = std::make_shared<FontconfigCatalog>());
    ~MenuFonts();
    MenuFonts(const MenuFonts&) = delete;
    MenuFonts& operator=(const MenuFonts&) = delete;

    // Builds `atlas`, the context's, with the fixed set; false when the fonts cannot be read
    // (Dear ImGui's own font stands in then, and no character is ever added).
    bool load(ImFontAtlas& atlas);
    // The fixed atlas's font for a text of `pixels`.
    ImFont* pick(bool monospaced, float pixels, bool boldFace = false) const;
    ImFont* pick(FontFace face, float pixels) const;

    // Calls `visit(ImFont*, std::string_view)` with each run of `text` (drawable, see
    // `drawableText`) that one font draws, the fixed atlas's or the added one's, in order.
    // The added atlas's runs need its texture pushed on the draw list.
    template <typename Visit>
    void forEachRun(FontFace face, float pixels, std::string_view text, Visit&& visit) const {
        using V = std::remove_reference_t<Visit>;
        walkRuns(face, pixels, text, &visit, [](void* context, ImFont* font, std::string_view run) {
            (*static_cast<V*>(context))(font, run);
        });
    }

    // Per frame, before drawing: `beginFrame`, then `need` for every text the frame shows,
    // then `refresh`.
    void beginFrame() { demand_.beginFrame(); }
    void need(FontFace face, std::string_view text);
    // Builds the added atlas again when a text of this frame needs a character it lacks and
    // the bound allows; true when it did, so its texture must be uploaded again and the texts
    // measured again.
    bool refresh();

    // The atlas of the added characters; its texture is the caller's to upload.
    ImFontAtlas& addedAtlas() { return *added_; }
    const ImFontAtlas& addedAtlas() const { return *added_; }
    // Whether either atlas has a glyph for `c` in `face` at every size.
    bool has(FontFace face, char32_t c) const;
    std::size_t addedCharacters() const { return demand_.size(); }
    // Builds of the added atlas so far.
    std::uint64_t builds() const { return builds_; }

private:
    struct MappedFile;
    struct RasterFont;

    void walkRuns(FontFace face, float pixels, std::string_view text, void* context,
                  void (*visit)(void*, ImFont*, std::string_view)) const;
    std::size_t sizeIndex(float pixels) const;
    // Whether `text` has no added character in it, so the fixed atlas draws all of it.
    bool needsOnlyFixed(FontFace face, std::string_view text) const;
    bool buildFixed(ImFontAtlas& atlas);
    bool buildAdded();
    // Adds `face` at size `i` from its first font (DejaVu), with `ranges`.
    ImFont* addFace(ImFontAtlas& atlas, FontFace face, std::size_t i, const ImWchar* ranges);
    bool isFixed(FontFace face, char32_t c) const;
    const MappedFile* map(const std::string& path);
    const RasterFont* raster(const FontSource& source);

    std::shared_ptr<const FontCatalog> catalog_;
    std::array<std::vector<FontSource>, fontFaceCount> sources_;
    std::vector<std::unique_ptr<MappedFile>> files_;
    std::vector<std::unique_ptr<RasterFont>> rasters_;
    // The glyph ranges the atlases read while they build, kept as long as their fonts live.
    std::vector<std::vector<ImWchar>> fixedRanges_;
    std::vector<std::vector<ImWchar>> addedRanges_;
    GlyphDemand demand_{addedCharacterLimit};
    std::unique_ptr<ImFontAtlas> added_;
    std::array<std::array<ImFont*, sizes.size()>, fontFaceCount> fonts_{};
    std::array<std::array<ImFont*, sizes.size()>, fontFaceCount> addedFonts_{};
    bool loaded_ = false;
    std::uint64_t builds_ = 0;
};

}  // namespace rf::menus
