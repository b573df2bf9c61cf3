#pragma once

// The glyphs the menus' texts show, rasterised into one square sheet (2048 pixels a side) as
// texts first show them and kept by font, glyph and size: a glyph of any font, an emoji or an
// ideograph beyond the basic plane alike. When the sheet is full, the glyphs shown least
// recently make room (those still kept move, and everything drawn before stands for nothing);
// while every glyph in it is on screen right now, a further new one is not drawn until some
// text leaves the screen. Nothing here touches the GPU: the pixels placed since the last call
// of `takeUpdates` are the caller's to copy into its texture.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "App/Menus/Fonts/FontFiles.hpp"

namespace rf::menus {

struct GlyphKey {
    FontFiles::Id font = 0;
    std::uint32_t glyph = 0;
    // The em it is rasterised at, whole pixels.
    std::uint16_t pixels = 0;
    // Its outline hinted (`FontFiles::rasterise`).
    bool hinted = true;
    bool operator==(const GlyphKey&) const = default;

    struct Hash {
        std::size_t operator()(const GlyphKey& k) const {
            return std::hash<std::uint64_t>()((std::uint64_t{k.font} << 48) ^
                                              (std::uint64_t{k.hinted} << 47) ^
                                              (std::uint64_t{k.pixels} << 32) ^ k.glyph);
        }
    };
};

// Where a glyph lies in the sheet and how it is set: its bitmap from its origin on the
// baseline, in pixels at the size it was rasterised at, and its corners in the sheet (0 to 1).
struct AtlasGlyph {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    bool color = false;
};

// Pixels to copy into the sheet's texture at (x, y): RGBA, the top row first.
struct SheetUpdate {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

class GlyphAtlas final {
public:
    static constexpr int defaultSize = 2048;
    // Transparent pixels around each glyph, so that filtering never reaches a neighbour.
    static constexpr int padding = 1;

    // The sheet's top-left corner of `reservedWidth` by `reservedHeight` stays the caller's.
    GlyphAtlas(int reservedWidth, int reservedHeight, int size = defaultSize);

    int size() const { return size_; }

    // A new frame: what its texts show starts afresh.
    void beginFrame() { ++frame_; }
    // The glyph of `key`, rasterised from `files` and placed when it is new; none for a glyph
    // without ink, or without room while every glyph kept is shown in this frame.
    std::optional<AtlasGlyph> place(const GlyphKey& key, FontFiles& files);

    std::vector<SheetUpdate> takeUpdates();
    // The pending pixels as one update of the rectangle around them, the later over the earlier:
    // one copy into the texture instead of many.
    void mergeUpdates();
    void addUpdate(SheetUpdate update) { updates_.push_back(std::move(update)); }
    // Glyphs with a place in the sheet.
    std::size_t glyphs() const;
    bool holds(const GlyphKey& key) const {
        const auto found = entries_.find(key);
        return found != entries_.end() && found->second.glyph.has_value();
    }
    // Times the kept glyphs moved to make room.
    std::uint64_t moves() const { return moves_; }

private:
    struct Entry {
        std::optional<AtlasGlyph> glyph;
        int x = 0, y = 0, width = 0, height = 0;  // with the padding
        std::uint64_t lastFrame = 0;
    };
    struct Shelf {
        int y = 0;
        int height = 0;
        int x = 0;
    };

    void clearShelves();
    // A place for a rectangle of `width` by `height` (padding included), or none.
    std::optional<std::pair<int, int>> allocate(int width, int height);
    bool store(Entry& entry, const GlyphBitmap& bitmap);
    // Makes room by keeping only the glyphs shown most recently, placed anew.
    void makeRoom(FontFiles& files);

    int reservedWidth_;
    int size_;
    int reservedHeight_;
    std::vector<Shelf> shelves_;
    int nextShelf_ = 0;
    std::unordered_map<GlyphKey, Entry, GlyphKey::Hash> entries_;
    std::vector<SheetUpdate> updates_;
    std::uint64_t frame_ = 1;
    std::uint64_t moves_ = 0;
    // The frame in which room was last sought.
    std::uint64_t lastRoomFrame_ = 0;
};

}  // namespace rf::menus
