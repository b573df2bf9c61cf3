#pragma once

// The system fonts of the menus. A fixed atlas holds Latin and the punctuation the menus' own
// texts use, rasterised once (at start-up on a worker thread, beside the window's opening).
// Every other character a text on screen needs goes into a second atlas of its own (from the
// first font of the face's chain that has it: the face's DejaVu, DejaVu Sans, then the CJK
// font), built again between two frames when a new one shows, so the large fixed set is never
// rasterised twice. The added atlas holds at most `addedCharacterLimit` characters (counted
// per face) in a texture at most `textureWidth` by `addedTextureHeightLimit` pixels: past that
// the characters no text has needed for longest are dropped, and while every held one is on
// screen a further new one draws as the replacement mark until some text leaves the screen.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "App/Menus/Fonts/FontCatalog.hpp"
#include "App/Menus/Fonts/GlyphDemand.hpp"
#include "App/Menus/Fonts/GlyphSheet.hpp"

namespace rf::menus {

// Whether a text to draw is in the order it is read (and is put in the order it is seen on
// the way), or already in the order it is seen.
enum class TextOrder { logical, visual };

// `text` as the system font draws it: each letter and its combining marks composed into one
// character where Unicode has one (NFC). Dear ImGui indexes glyphs by 16 bits, so a character
// (grapheme cluster) with anything beyond U+FFFF in it, most emoji among them, becomes one
// U+FFFD replacement mark; invisible format characters (joiners, variation selectors) are
// left out, and malformed UTF-8 shows as the mark too. A text in logical order has its runs
// written right to left put in the order they are seen (`inVisualOrder`, the line itself
// read left to right, as every line of the menus). Returns `text` itself when nothing changes
// (the usual case, without allocating), else a view of `scratch`.
std::string_view drawableText(std::string_view text, std::string& scratch,
                              TextOrder order = TextOrder::logical);

class MenuFonts final {
public:
    // Each face is rasterised at a few pixel sizes; a text is drawn from the smallest size at
    // least as large as it needs, so it is never blown up far.
    static constexpr std::array<float, 3> sizes{14, 22, 34};
    static constexpr std::size_t addedCharacterLimit = 512;
    static constexpr int textureWidth = 2048;
    static constexpr int addedTextureHeightLimit = 2048;

    // The fonts found and the fixed set rasterised, as plain data: made on any thread,
    // touching neither Dear ImGui nor anything of the app.
    struct Prepared {
        std::array<std::vector<FontSource>, fontFaceCount> sources;
        std::unique_ptr<FontFiles> files;
        // With the white pixel and the rows of anti-aliased lines that Dear ImGui draws shapes
        // with, so that shapes and text share one texture.
        GlyphSheet fixed;
        ImVec2 whitePixel{};
        std::array<ImVec4, IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1> lines{};
    };
    static Prepared prepare(const FontCatalog& catalog);

    // The fonts of `prepared`, for Dear ImGui; on the thread that draws. Without the fonts
    // (none installed) no text has a font here, no character is ever added, and Dear ImGui's
    // own font stands in.
    explicit MenuFonts(Prepared prepared);
    // Finds and rasterises the fonts itself.
    MenuFonts();
    ~MenuFonts();
    MenuFonts(const MenuFonts&) = delete;
    MenuFonts& operator=(const MenuFonts&) = delete;

    bool loaded() const { return loaded_; }
    // The fixed atlas's font for a text of `pixels`, or null without the fonts.
    ImFont* pick(FontFace face, float pixels) const;

    // Sets `text` (drawable, see `drawableText`) on one line at `pixels`, with `tracking`
    // pixels after every character but the last. Calls `visit(ImFont*, std::string_view
    // piece, float x)` for each piece that one font draws with its pen at `x` from the line's
    // start, and returns the line's advance. A combining mark takes no room: it stands over
    // the middle of the character before it. The added atlas's pieces need its texture pushed
    // on the draw list. Needs the fonts.
    template <typename Visit>
    float layOut(FontFace face, float pixels, float tracking, std::string_view text,
                 Visit&& visit) const {
        using V = std::remove_reference_t<Visit>;
        return layOutPieces(face, pixels, tracking, text, &visit,
                            [](void* context, ImFont* font, std::string_view piece, float x) {
                                (*static_cast<V*>(context))(font, piece, x);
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

    // The fixed atlas, complete with what Dear ImGui draws shapes with: a context's own atlas,
    // which its renderer uploads from the atlas's pixels.
    ImFontAtlas& fixedAtlas() { return *fixed_; }
    // The added atlas, whose texture is the caller's to upload (then the atlas takes the
    // texture's id), and its pixels since its last build.
    ImFontAtlas& addedAtlas() { return *added_; }
    const ImFontAtlas& addedAtlas() const { return *added_; }
    const GlyphSheet* addedPixels() const { return addedPixels_ ? &*addedPixels_ : nullptr; }
    // Both textures hold their pixels now: the pixels are let go.
    void pixelsUploaded();
    // Whether either atlas has a glyph for `c` in `face` at every size.
    bool has(FontFace face, char32_t c) const;
    std::size_t addedCharacters() const { return demand_.size(); }
    // Builds of the added atlas so far.
    std::uint64_t builds() const { return builds_; }

private:
    using Fonts = std::array<std::array<ImFont*, sizes.size()>, fontFaceCount>;

    float layOutPieces(FontFace face, float pixels, float tracking, std::string_view text,
                       void* context, void (*visit)(void*, ImFont*, std::string_view, float)) const;
    std::size_t sizeIndex(float pixels) const;
    // Whether the fixed atlas draws `c` in `face`.
    bool isFixed(FontFace face, char32_t c) const;
    // The steps of building the added atlas.
    std::vector<SheetFontRequest> addedRequests() const;
    bool buildAdded();

    std::array<std::vector<FontSource>, fontFaceCount> sources_;
    std::unique_ptr<FontFiles> files_;
    GlyphDemand demand_{addedCharacterLimit};
    std::unique_ptr<ImFontAtlas> fixed_;
    std::unique_ptr<ImFontAtlas> added_;
    Fonts fonts_{};
    Fonts addedFonts_{};
    // Pixels not yet uploaded.
    std::optional<GlyphSheet> fixedPixels_;
    std::optional<GlyphSheet> addedPixels_;
    bool loaded_ = false;
    std::uint64_t builds_ = 0;
};

}  // namespace rf::menus
