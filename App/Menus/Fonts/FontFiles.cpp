/*
 * Opens each font source once, over a file that is mapped read-only once and shared by every face
 * in it, and gives it a FreeType face for rasterising and a HarfBuzz face for shaping. An Id is
 * the font's index in `fonts_`, so it stays valid while this lives. `shaper`, `extents` and
 * `rasterise` take only Ids that `open` returned; `at` throws otherwise. Shaping fonts are cached
 * per scale, while the FreeType face keeps only the last size set, so rasterising at alternating
 * sizes sets the size again each time. Glyph bitmaps come out as packed words, red in the low byte
 * and alpha in the high.
 */
#include "App/Menus/Fonts/FontFiles.hpp"

#include <fcntl.h>
#include <ft2build.h>
#include <hb-ot.h>
#include <hb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace rf::menus {

namespace {

// HarfBuzz's fonts are sized in 1024ths of a pixel, the unit the desktop's text layout
// positions glyphs in.
constexpr float positionUnits = 1024;

// 12.5 pixels is 12800 units. Ems that round to the same whole unit share one cached HarfBuzz
// font.
int shaperScale(float pixels) { return static_cast<int>(std::lround(pixels * positionUnits)); }

// The colour bitmap `from` (BGRA, premultiplied, as FreeType gives it) scaled by `scale` with
// a box filter into straight RGBA.
GlyphBitmap scaledColorBitmap(const FT_Bitmap& from, int left, int top, float scale) {
    GlyphBitmap out;
    out.color = true;
    // At least one pixel each way, so even a tiny scale yields a bitmap.
    out.width = std::max(1, static_cast<int>(std::lround(static_cast<float>(from.width) * scale)));
    out.height = std::max(1, static_cast<int>(std::lround(static_cast<float>(from.rows) * scale)));
    out.left = static_cast<int>(std::lround(static_cast<float>(left) * scale));
    out.top = static_cast<int>(std::lround(static_cast<float>(top) * scale));
    out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height),
                      0);
    // Each output pixel averages the block of source pixels it covers. A strike 136 pixels wide at
    // scale 0.25 gives 34 columns and stepX 4, so column 0 sums source columns 0 to 3.
    const float stepX = static_cast<float>(from.width) / static_cast<float>(out.width);
    const float stepY = static_cast<float>(from.rows) / static_cast<float>(out.height);
    for (int y = 0; y < out.height; ++y) {
        const int y0 = static_cast<int>(std::floor(static_cast<float>(y) * stepY));
        // When enlarging (a step under 1), the `max` keeps each block at least one source pixel
        // tall, so upscaled pixels repeat the source pixel under them.
        const int y1 =
            std::max(y0 + 1, static_cast<int>(std::floor(static_cast<float>(y + 1) * stepY)));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = static_cast<int>(std::floor(static_cast<float>(x) * stepX));
            const int x1 =
                std::max(x0 + 1, static_cast<int>(std::floor(static_cast<float>(x + 1) * stepX)));
            double b = 0, g = 0, r = 0, a = 0;
            int n = 0;
            // The bounds stop a rounded block end from reading past the last source row or column.
            for (int sy = y0; sy < y1 && sy < static_cast<int>(from.rows); ++sy) {
                const unsigned char* row =
                    from.buffer + static_cast<std::ptrdiff_t>(sy) * from.pitch;
                for (int sx = x0; sx < x1 && sx < static_cast<int>(from.width); ++sx) {
                    // FreeType's BGRA has four bytes a pixel, blue first and alpha last, with
                    // `pitch` bytes a row.
                    b += row[sx * 4 + 0];
                    g += row[sx * 4 + 1];
                    r += row[sx * 4 + 2];
                    a += row[sx * 4 + 3];
                    ++n;
                }
            }
            // A fully transparent block stays 0, and skipping it avoids dividing by a zero alpha
            // sum.
            if (n == 0 || a <= 0) continue;
            // Back from premultiplied: the colour over the coverage.
            const auto channel = [&](double c) {
                // Dividing the premultiplied sums by the alpha sum undoes the premultiplication
                // over the whole block. For 16 pixels each with blue 100 and alpha 200, blue is
                // 1600*255/3200, rounded to 128, and alpha is the mean, 200.
                return static_cast<std::uint32_t>(std::clamp(std::lround(c * 255.0 / a), 0L, 255L));
            };
            const auto alpha = static_cast<std::uint32_t>(std::lround(a / n));
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                       static_cast<std::size_t>(x)] =
                channel(r) | (channel(g) << 8) | (channel(b) << 16) | (alpha << 24);
        }
    }
    return out;
}

// Copies a gray or mono glyph bitmap one to one into white pixels whose alpha is the coverage.
GlyphBitmap coverageBitmap(const FT_Bitmap& from, int left, int top) {
    GlyphBitmap out;
    out.width = static_cast<int>(from.width);
    out.height = static_cast<int>(from.rows);
    out.left = left;
    out.top = top;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        const unsigned char* row = from.buffer + static_cast<std::ptrdiff_t>(y) * from.pitch;
        for (int x = 0; x < out.width; ++x) {
            std::uint32_t a = 0;
            if (from.pixel_mode == FT_PIXEL_MODE_MONO) {
                // Mono rows pack eight pixels a byte, leftmost in the top bit: x 10 reads byte 1,
                // bit 5, and a set bit becomes full alpha.
                a = ((row[x / 8] >> (7 - x % 8)) & 1) != 0 ? 255 : 0;
            } else {
                a = row[x];
            }
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                       static_cast<std::size_t>(x)] = 0x00FFFFFFu | (a << 24);
        }
    }
    return out;
}

}  // namespace

// A file mapped read-only for as long as its fonts are open.
struct FontFiles::Mapped {
    std::string path;
    void* data = nullptr;
    std::size_t size = 0;

    // The descriptor is closed once mapped, and the mapping stays valid. A missing, unreadable or
    // empty file leaves `data` null, since a zero-length mapping is refused.
    explicit Mapped(std::string at) : path(std::move(at)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size > 0) {
            void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                                  MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                data = mapped;
                size = static_cast<std::size_t>(info.st_size);
            }
        }
        if (fd >= 0) ::close(fd);
    }
    ~Mapped() {
        if (data != nullptr) ::munmap(data, size);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
};

struct FontFiles::Library {
    FT_Library freetype = nullptr;
    // Mappings live here rather than in the fonts, so faces of one collection share them. A failed
    // mapping is kept too, so `open` never maps that path again.
    std::vector<std::unique_ptr<Mapped>> files;

    Library() {
        if (FT_Init_FreeType(&freetype) != 0) freetype = nullptr;
    }
    ~Library() {
        if (freetype != nullptr) FT_Done_FreeType(freetype);
    }
};

struct FontFiles::Font {
    FontSource source;
    FT_Face face = nullptr;
    hb_face_t* shaping = nullptr;
    // The HarfBuzz font at each scale asked for.
    std::unordered_map<int, hb_font_t*> sized;
    // The size last set on `face`. For an outline font it is the em in pixels. For a bitmap font
    // it is -1 minus the strike index, so strike 0 is -1 and never equals the 0 that means no size
    // is set yet.
    int rasterPixels = 0;
    // A font of colour bitmaps at fixed sizes only (an emoji font).
    bool bitmapsOnly = false;

    ~Font() {
        for (const auto& [scale, font] : sized) hb_font_destroy(font);
        if (shaping != nullptr) hb_face_destroy(shaping);
        if (face != nullptr) FT_Done_Face(face);
    }
};

FontFiles::FontFiles() : library_(std::make_unique<Library>()) {}

FontFiles::~FontFiles() {
    // The fonts before the library and the files they read.
    fonts_.clear();
}

std::optional<FontFiles::Id> FontFiles::open(const FontSource& source) {
    // The same file and face index gives back the existing Id, so callers may open a source
    // repeatedly.
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i]->source.sameFile(source)) return static_cast<Id>(i);
    }
    if (library_->freetype == nullptr) return std::nullopt;
    const Mapped* file = nullptr;
    for (const auto& mapped : library_->files) {
        if (mapped->path == source.path) file = mapped.get();
    }
    if (file == nullptr) {
        library_->files.push_back(std::make_unique<Mapped>(source.path));
        file = library_->files.back().get();
    }
    // A file that failed to map gives none, however often it is asked for.
    if (file->data == nullptr) return std::nullopt;
    auto font = std::make_unique<Font>();
    font->source = source;
    const auto* bytes = static_cast<const FT_Byte*>(file->data);
    // FreeType reads the mapped bytes in place. They outlive the face because the destructor
    // clears the fonts before the library's file list goes.
    if (FT_New_Memory_Face(library_->freetype, bytes, static_cast<FT_Long>(file->size),
                           source.index, &font->face) != 0) {
        // The half-made font is discarded, and the mapping stays listed for other faces of the
        // file.
        font->face = nullptr;
        return std::nullopt;
    }
    // The blob borrows the mapping without a destroy callback. The face holds its own reference to
    // the blob, so releasing ours right after leaves the face usable.
    hb_blob_t* blob =
        hb_blob_create(static_cast<const char*>(file->data), static_cast<unsigned>(file->size),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    font->shaping = hb_face_create(blob, static_cast<unsigned>(source.index));
    hb_blob_destroy(blob);
    // A face with only fixed strikes takes the strike path in `rasterise`.
    font->bitmapsOnly = !FT_IS_SCALABLE(font->face) && font->face->num_fixed_sizes > 0;
    fonts_.push_back(std::move(font));
    return static_cast<Id>(fonts_.size() - 1);
}

const FontSource& FontFiles::source(Id id) const { return fonts_.at(id)->source; }

hb_font_t* FontFiles::shaper(Id id, float pixels) {
    Font& font = *fonts_.at(id);
    const int scale = shaperScale(pixels);
    // Cached pointers stay owned by the font and are destroyed with it, so callers must not
    // destroy them.
    if (const auto found = font.sized.find(scale); found != font.sized.end()) return found->second;
    hb_font_t* sized = hb_font_create(font.shaping);
    hb_font_set_scale(sized, scale, scale);
    font.sized.emplace(scale, sized);
    return sized;
}

FontExtents FontFiles::extents(Id id, float pixels) {
    hb_font_extents_t extents{};
    hb_font_get_h_extents(shaper(id, pixels), &extents);
    // HarfBuzz gives the descender as negative below the baseline. It is negated so both extents
    // are positive, and divided by 1024 back to pixels.
    return {static_cast<float>(extents.ascender) / positionUnits,
            static_cast<float>(-extents.descender) / positionUnits};
}

std::optional<GlyphBitmap> FontFiles::rasterise(Id id, std::uint32_t glyph, int pixels,
                                                bool hinted) {
    Font& font = *fonts_.at(id);
    FT_Face face = font.face;
    if (pixels <= 0) return std::nullopt;
    float scale = 1;
    if (font.bitmapsOnly) {
        // The smallest strike at least as large, else the largest.
        int best = 0;
        for (int i = 0; i < face->num_fixed_sizes; ++i) {
            // Strike sizes are 26.6 fixed point, hence the /64. With strikes of 64 and 128 ppem,
            // 100 pixels picks 128, scaled by 100/128. At 200 pixels no strike is large enough, so
            // the largest, 128, is scaled up by 1.5625.
            const auto ppem = static_cast<float>(face->available_sizes[i].y_ppem) / 64;
            const auto bestPpem = static_cast<float>(face->available_sizes[best].y_ppem) / 64;
            const bool large = ppem >= static_cast<float>(pixels);
            const bool bestLarge = bestPpem >= static_cast<float>(pixels);
            if ((large && (!bestLarge || ppem < bestPpem)) ||
                (!large && !bestLarge && ppem > bestPpem)) {
                best = i;
            }
        }
        // The face is switched to a strike only when it differs from the one last selected;
        // outline sizes below are handled the same way.
        if (font.rasterPixels != -1 - best) {
            if (FT_Select_Size(face, best) != 0) return std::nullopt;
            font.rasterPixels = -1 - best;
        }
        scale = static_cast<float>(pixels) /
                (static_cast<float>(face->available_sizes[best].y_ppem) / 64);
    } else if (font.rasterPixels != pixels) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return std::nullopt;
        font.rasterPixels = pixels;
    }
    // Light hinting snaps along the vertical axis only. FT_LOAD_COLOR lets colour glyphs load as
    // BGRA.
    const FT_Int32 outline = hinted ? FT_LOAD_TARGET_LIGHT : FT_LOAD_NO_HINTING;
    const FT_Int32 flags = font.bitmapsOnly ? FT_LOAD_COLOR : outline | FT_LOAD_COLOR;
    if (FT_Load_Glyph(face, glyph, flags) != 0) return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    // Embedded bitmaps load already rendered. For outlines, the light render mode matches the
    // light load target.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, hinted ? FT_RENDER_MODE_LIGHT : FT_RENDER_MODE_NORMAL) != 0) {
        return std::nullopt;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    // A glyph with no ink, such as a space, gives none.
    if (bitmap.width == 0 || bitmap.rows == 0) return std::nullopt;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
        // An outline font's colour glyph arrives with scale 1, so it is copied unscaled, only
        // turned into straight alpha.
        return scaledColorBitmap(bitmap, slot->bitmap_left, slot->bitmap_top, scale);
    }
    // Other pixel modes, such as LCD, give none.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
        return std::nullopt;
    }
    return coverageBitmap(bitmap, slot->bitmap_left, slot->bitmap_top);
}

}  // namespace rf::menus
