#include "App/Menus/Fonts/GlyphSheet.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The rectangle packer first: the font rasteriser then packs with it.
#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>

#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf::menus {

namespace {

// The chain's first font is drawn at twice the resolution each way and filtered down, which
// keeps its small sizes crisp at fractional positions; the fallbacks (mostly large CJK
// glyphs) are drawn as they are, which keeps the texture small.
constexpr unsigned firstFontOversample = 2;
constexpr unsigned fallbackOversample = 1;
// Between glyphs, so that filtering never reaches a neighbour.
constexpr int glyphPadding = 1;
// Far more than a sheet may grow; its user bounds what it asks for.
constexpr int packingHeight = 1 << 15;

// Whole pixels above and below the baseline, rounded away from it.
float roundedMetric(int unscaled, float scale) {
    return std::floor(static_cast<float>(unscaled) * scale + (unscaled > 0 ? 1.0f : -1.0f));
}

}  // namespace

struct FontFiles::Mapped {
    std::string path;
    void* data = nullptr;
    std::size_t size = 0;

    ~Mapped() {
        if (data != nullptr) munmap(data, size);
    }
};

struct FontFiles::Face {
    std::string path;
    int index = 0;
    stbtt_fontinfo info{};
};

FontFiles::FontFiles() = default;
FontFiles::~FontFiles() = default;

const FontFiles::Face* FontFiles::face(const FontSource& source) {
    for (const auto& face : faces_) {
        if (face->path == source.path && face->index == source.index) return face.get();
    }
    const Mapped* file = nullptr;
    for (const auto& mapped : files_) {
        if (mapped->path == source.path) file = mapped.get();
    }
    if (file == nullptr) {
        auto mapped = std::make_unique<Mapped>();
        mapped->path = source.path;
        const int fd = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size > 0) {
            void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                                MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                mapped->data = data;
                mapped->size = static_cast<std::size_t>(info.st_size);
            }
        }
        if (fd >= 0) ::close(fd);
        files_.push_back(std::move(mapped));
        file = files_.back().get();
    }
    if (file->data == nullptr) return nullptr;
    const auto* data = static_cast<const unsigned char*>(file->data);
    const int offset = stbtt_GetFontOffsetForIndex(data, source.index);
    auto face = std::make_unique<Face>();
    face->path = source.path;
    face->index = source.index;
    if (offset < 0 || !stbtt_InitFont(&face->info, data, offset)) return nullptr;
    faces_.push_back(std::move(face));
    return faces_.back().get();
}

std::optional<float> FontFiles::lineExtentInEm(const FontSource& source) {
    const Face* found = face(source);
    if (found == nullptr) return std::nullopt;
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&found->info, &ascent, &descent, &lineGap);
    const float perUnit = stbtt_ScaleForMappingEmToPixels(&found->info, 1.0f);
    const float extent = static_cast<float>(ascent - descent) * perUnit;
    if (ascent <= descent || !std::isfinite(extent) || extent <= 0) return std::nullopt;
    return extent;
}

namespace {

// The characters of one request that one font of its chain draws, as stb_truetype packs them.
struct Range {
    std::size_t font = 0;  // within the sheet
    const FontFiles::Face* face = nullptr;
    unsigned oversample = 1;
    float fontSize = 0;  // stb_truetype's: a line height, or an em when negative
    std::vector<int> codepoints;
    std::vector<stbtt_packedchar> packed;
    std::size_t firstRect = 0;
};

// The sheet's fonts with their metrics, and the ranges to rasterise into them.
std::vector<Range> plan(FontFiles& files, const std::vector<SheetFontRequest>& requests,
                        GlyphSheet& sheet) {
    std::vector<Range> ranges;
    for (const SheetFontRequest& request : requests) {
        if (request.chain.empty()) continue;
        const FontFiles::Face* first = files.face(request.chain.front());
        if (first == nullptr) continue;
        int ascent = 0, descent = 0, lineGap = 0;
        stbtt_GetFontVMetrics(&first->info, &ascent, &descent, &lineGap);
        const float scale = stbtt_ScaleForPixelHeight(&first->info, request.size);
        sheet.fonts.push_back({request.face,
                               request.sizeIndex,
                               request.size,
                               roundedMetric(ascent, scale),
                               roundedMetric(descent, scale),
                               {}});
        // Every further font's em as large as the first font's at this size.
        const float em = request.size / files.lineExtentInEm(request.chain.front()).value_or(1.0f);
        for (std::size_t s = 0; s < request.chain.size() && s < request.characters.size(); ++s) {
            const std::vector<char32_t>& characters = request.characters[s];
            const FontFiles::Face* face = s == 0 ? first : files.face(request.chain[s]);
            if (characters.empty() || face == nullptr) continue;
            Range range;
            range.font = sheet.fonts.size() - 1;
            range.face = face;
            range.oversample = s == 0 ? firstFontOversample : fallbackOversample;
            range.fontSize = s == 0 ? request.size : STBTT_POINT_SIZE(em);
            range.codepoints.assign(characters.begin(), characters.end());
            range.packed.resize(characters.size());
            ranges.push_back(std::move(range));
        }
    }
    return ranges;
}

stbtt_pack_range packRange(Range& range) {
    stbtt_pack_range r{};
    r.font_size = range.fontSize;
    r.array_of_unicode_codepoints = range.codepoints.data();
    r.num_chars = static_cast<int>(range.codepoints.size());
    r.chardata_for_range = range.packed.data();
    return r;
}

// Packs every range's glyphs and the areas into rectangles of a sheet `width` wide and returns
// how high it grew, rasterising the glyphs into `alpha` (which it sizes).
int pack(std::vector<Range>& ranges, std::vector<SheetArea>& areas, int width,
         std::vector<std::uint8_t>& alpha) {
    stbtt_pack_context context{};
    if (!stbtt_PackBegin(&context, nullptr, width, packingHeight, 0, glyphPadding, nullptr)) {
        return 0;
    }
    // A character a font lacks is left out rather than drawn as its missing-glyph box.
    stbtt_PackSetSkipMissingCodepoints(&context, 1);
    std::size_t count = 0;
    for (Range& range : ranges) {
        range.firstRect = count;
        count += range.codepoints.size();
    }
    std::vector<stbrp_rect> rects(count + areas.size());
    for (std::size_t a = 0; a < areas.size(); ++a) {
        rects[count + a].w = areas[a].width + glyphPadding;
        rects[count + a].h = areas[a].height + glyphPadding;
    }
    std::vector<stbtt_pack_range> packRanges;
    packRanges.reserve(ranges.size());
    for (Range& range : ranges) {
        packRanges.push_back(packRange(range));
        stbtt_PackSetOversampling(&context, range.oversample, range.oversample);
        stbtt_PackFontRangesGatherRects(&context, &range.face->info, &packRanges.back(), 1,
                                        rects.data() + range.firstRect);
    }
    stbtt_PackFontRangesPackRects(&context, rects.data(), static_cast<int>(rects.size()));
    int height = 1;
    for (const stbrp_rect& r : rects) {
        if (r.was_packed && r.w > 0) height = std::max(height, static_cast<int>(r.y + r.h));
    }
    alpha.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    context.pixels = alpha.data();
    context.height = height;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // A glyph that did not fit keeps its rectangle unpacked and is left out below.
        stbtt_PackFontRangesRenderIntoRects(&context, &ranges[i].face->info, &packRanges[i], 1,
                                            rects.data() + ranges[i].firstRect);
    }
    stbtt_PackEnd(&context);
    for (std::size_t a = 0; a < areas.size(); ++a) {
        const stbrp_rect& r = rects[count + a];
        areas[a].x = r.was_packed ? r.x + glyphPadding : -1;
        areas[a].y = r.was_packed ? r.y + glyphPadding : -1;
    }
    for (Range& range : ranges) {
        for (std::size_t j = 0; j < range.codepoints.size(); ++j) {
            const stbrp_rect& r = rects[range.firstRect + j];
            // Marks a glyph that has no place in the sheet.
            if (!r.was_packed || r.w == 0) range.codepoints[j] = 0;
        }
    }
    return height;
}

}  // namespace

GlyphSheet rasterise(FontFiles& files, const std::vector<SheetFontRequest>& requests, int width,
                     std::vector<SheetArea>* areas) {
    GlyphSheet sheet;
    sheet.width = width;
    std::vector<Range> ranges = plan(files, requests, sheet);
    std::vector<SheetArea> none;
    std::vector<std::uint8_t> alpha;
    sheet.height = pack(ranges, areas != nullptr ? *areas : none, width, alpha);
    if (sheet.height == 0) {
        sheet.fonts.clear();
        return sheet;
    }
    for (Range& range : ranges) {
        SheetFont& font = sheet.fonts[range.font];
        // Glyphs stand on the first font's baseline, a whole pixel down from the line's top.
        const float baseline = std::floor(font.ascent + 0.5f);
        for (std::size_t j = 0; j < range.codepoints.size(); ++j) {
            if (range.codepoints[j] == 0) continue;
            float x = 0, y = 0;
            stbtt_aligned_quad q{};
            stbtt_GetPackedQuad(range.packed.data(), sheet.width, sheet.height, static_cast<int>(j),
                                &x, &y, &q, 0);
            SheetGlyph glyph{static_cast<char32_t>(range.codepoints[j]),
                             q.x0,
                             q.y0 + baseline,
                             q.x1,
                             q.y1 + baseline,
                             q.s0,
                             q.t0,
                             q.s1,
                             q.t1,
                             range.packed[j].xadvance};
            if (text::isCombiningMark(glyph.character)) {
                const float centre = (glyph.x0 + glyph.x1) / 2;
                glyph.x0 -= centre;
                glyph.x1 -= centre;
                glyph.advance = 0;
            }
            font.glyphs.push_back(glyph);
        }
    }
    // Dear ImGui's RGBA texture format: white, with the coverage as alpha.
    sheet.pixels.resize(alpha.size());
    std::transform(alpha.begin(), alpha.end(), sheet.pixels.begin(),
                   [](std::uint8_t a) { return 0x00FFFFFFu | (std::uint32_t{a} << 24); });
    return sheet;
}

}  // namespace rf::menus
