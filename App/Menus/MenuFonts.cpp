#include "App/Menus/MenuFonts.hpp"

#include <fcntl.h>
#include <stb/stb_truetype.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "Logging/Log.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

namespace {

constexpr char32_t replacementMark = 0xFFFD;
constexpr std::string_view replacementMarkUtf8 = "\xEF\xBF\xBD";

// Latin with its extensions for names, general punctuation for "…", "·", dashes and quotes,
// the euro sign, and the replacement mark (Dear ImGui draws it for a missing glyph once the
// font has it). The bold face only sets the menus' own short titles.
constexpr std::array<std::pair<char32_t, char32_t>, 4> textRanges{
    {{0x0020, 0x024F}, {0x2000, 0x206F}, {0x20AC, 0x20AC}, {replacementMark, replacementMark}}};
constexpr std::array<std::pair<char32_t, char32_t>, 3> boldRanges{
    {{0x0020, 0x017F}, {0x2000, 0x206F}, {replacementMark, replacementMark}}};

GlyphDemand::Key keyOf(FontFace face, char32_t c) {
    return (static_cast<GlyphDemand::Key>(face) << 16) | static_cast<GlyphDemand::Key>(c);
}

// Zero-width format characters no font here draws: joiners, variation selectors, the byte
// order mark and the like.
bool isInvisible(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT); }

// The code points of `text`; a malformed sequence comes as a negative value.
template <typename Visit>
void visitCodePoints(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            visit(static_cast<UChar32>(bytes[i++]));
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        visit(c);
    }
}

bool drawsAsItIs(std::string_view text) {
    bool plain = true;
    visitCodePoints(text, [&](UChar32 c) {
        if (c < 0 || (c >= 0x80 && (c > 0xFFFF || isInvisible(c)))) plain = false;
    });
    return plain;
}

std::uint16_t bigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(bigEndian16(p)) << 16) | bigEndian16(p + 2);
}

// What stb_truetype scales to the requested pixel size, ascender minus descender from
// 'hhea', in em: fonts of different design sizes are matched by their em, not by that
// height, so CJK glyphs stand as tall as DejaVu's capitals beside them.
std::optional<float> lineExtentInEm(const std::uint8_t* data, std::size_t size, int index) {
    auto fits = [size](std::size_t offset, std::size_t length) {
        return offset <= size && length <= size - offset;
    };
    std::size_t font = 0;
    if (fits(0, 12) && std::string_view(reinterpret_cast<const char*>(data), 4) == "ttcf") {
        const std::uint32_t count = bigEndian32(data + 8);
        if (index < 0 || static_cast<std::uint32_t>(index) >= count ||
            !fits(12 + 4 * static_cast<std::size_t>(index), 4)) {
            return std::nullopt;
        }
        font = bigEndian32(data + 12 + 4 * static_cast<std::size_t>(index));
    }
    if (!fits(font, 12)) return std::nullopt;
    const std::uint16_t tables = bigEndian16(data + font + 4);
    std::optional<std::uint32_t> head, hhea;
    for (std::size_t t = 0; t < tables; ++t) {
        const std::size_t record = font + 12 + 16 * t;
        if (!fits(record, 16)) return std::nullopt;
        const std::string_view tag(reinterpret_cast<const char*>(data + record), 4);
        if (tag == "head") head = bigEndian32(data + record + 8);
        if (tag == "hhea") hhea = bigEndian32(data + record + 8);
    }
    if (!head || !hhea || !fits(*head, 20) || !fits(*hhea, 8)) return std::nullopt;
    const std::uint16_t unitsPerEm = bigEndian16(data + *head + 18);
    const auto ascender = static_cast<std::int16_t>(bigEndian16(data + *hhea + 4));
    const auto descender = static_cast<std::int16_t>(bigEndian16(data + *hhea + 6));
    if (unitsPerEm == 0 || ascender <= descender) return std::nullopt;
    return static_cast<float>(ascender - descender) / unitsPerEm;
}

// Dear ImGui's zero-terminated list of inclusive ranges.
std::vector<ImWchar> rangeList(std::vector<char32_t> characters) {
    std::sort(characters.begin(), characters.end());
    std::vector<ImWchar> list;
    for (std::size_t i = 0; i < characters.size();) {
        std::size_t j = i;
        while (j + 1 < characters.size() && characters[j + 1] <= characters[j] + 1) ++j;
        list.push_back(static_cast<ImWchar>(characters[i]));
        list.push_back(static_cast<ImWchar>(characters[j]));
        i = j + 1;
    }
    list.push_back(0);
    return list;
}

}  // namespace

std::string_view drawableText(std::string_view text, std::string& scratch) {
    if (drawsAsItIs(text)) return text;
    scratch.clear();
    text::forEachGrapheme(text, [&](std::string_view character) {
        bool beyond = false;
        const std::size_t start = scratch.size();
        visitCodePoints(character, [&](UChar32 c) {
            if (c < 0 || c > 0xFFFF) {
                beyond = true;
            } else if (!isInvisible(c)) {
                char bytes[U8_MAX_LENGTH];
                std::int32_t n = 0;
                U8_APPEND_UNSAFE(bytes, n, c);
                scratch.append(bytes, static_cast<std::size_t>(n));
            }
        });
        if (beyond) {
            scratch.resize(start);
            scratch.append(replacementMarkUtf8);
        }
    });
    return scratch;
}

// A font file mapped read-only: the atlas reads its tables while it builds, and the pages
// of a large collection it never touches stay on disk.
struct MenuFonts::MappedFile {
    std::string path;
    void* data = nullptr;
    std::size_t size = 0;

    ~MappedFile() {
        if (data != nullptr) munmap(data, size);
    }
};

// A fallback font read in place by stb_truetype, whose glyphs the added atlas takes as
// rectangles of their own: Dear ImGui would copy the whole collection file (tens of MB) for
// every face and size it adds from it.
struct MenuFonts::RasterFont {
    std::string path;
    int index = 0;
    stbtt_fontinfo info{};
};

MenuFonts::MenuFonts(std::shared_ptr<const FontCatalog> catalog)
    : catalog_(std::move(catalog)), added_(std::make_unique<ImFontAtlas>()) {
    for (std::size_t f = 0; f < fontFaceCount; ++f) {
        sources_[f] = catalog_->sources(static_cast<FontFace>(f));
    }
}

MenuFonts::~MenuFonts() = default;

const MenuFonts::MappedFile* MenuFonts::map(const std::string& path) {
    for (const auto& file : files_) {
        if (file->path == path) return file->data != nullptr ? file.get() : nullptr;
    }
    auto file = std::make_unique<MappedFile>();
    file->path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size > 0) {
        void* data =
            ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
            file->data = data;
            file->size = static_cast<std::size_t>(info.st_size);
        }
    }
    if (fd >= 0) ::close(fd);
    files_.push_back(std::move(file));
    return files_.back()->data != nullptr ? files_.back().get() : nullptr;
}

bool MenuFonts::isFixed(FontFace face, char32_t c) const {
    const auto inside = [c](const auto& ranges) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [c](const auto& r) { return c >= r.first && c <= r.second; });
    };
    return face == FontFace::bold ? inside(boldRanges) : inside(textRanges);
}

ImFont* MenuFonts::addFace(ImFontAtlas& atlas, FontFace face, std::size_t i,
                           const ImWchar* ranges) {
    const FontSource& source = sources_[static_cast<std::size_t>(face)].front();
    const MappedFile* file = map(source.path);
    if (file == nullptr) return nullptr;
    ImFontConfig config;
    config.FontData = file->data;
    config.FontDataSize = static_cast<int>(file->size);
    // Dear ImGui keeps a copy of its own; DejaVu's files are small.
    config.FontDataOwnedByAtlas = false;
    config.FontNo = source.index;
    config.GlyphRanges = ranges;
    config.OversampleH = 2;
    config.OversampleV = 2;
    config.SizePixels = sizes[i];
    return atlas.AddFont(&config);
}

bool MenuFonts::buildFixed(ImFontAtlas& atlas) {
    atlas.Clear();
    atlas.TexDesiredWidth = textureWidth;
    fixedRanges_.clear();
    for (std::size_t f = 0; f < fontFaceCount; ++f) {
        const auto face = static_cast<FontFace>(f);
        if (sources_[f].empty()) return false;
        std::vector<char32_t> characters;
        const auto add = [&](const auto& ranges) {
            for (const auto& [first, last] : ranges) {
                for (char32_t c = first; c <= last; ++c) characters.push_back(c);
            }
        };
        if (face == FontFace::bold) {
            add(boldRanges);
        } else {
            add(textRanges);
        }
        fixedRanges_.push_back(rangeList(std::move(characters)));
        // The bold face only sets short titles: the two smaller sizes are enough.
        const std::size_t count = face == FontFace::bold ? sizes.size() - 1 : sizes.size();
        for (std::size_t i = 0; i < count; ++i) {
            fonts_[f][i] = addFace(atlas, face, i, fixedRanges_.back().data());
            if (fonts_[f][i] == nullptr) return false;
        }
        for (std::size_t i = count; i < sizes.size(); ++i) fonts_[f][i] = fonts_[f][i - 1];
    }
    return atlas.Build();
}

const MenuFonts::RasterFont* MenuFonts::raster(const FontSource& source) {
    for (const auto& font : rasters_) {
        if (font->path == source.path && font->index == source.index) return font.get();
    }
    const MappedFile* file = map(source.path);
    if (file == nullptr) return nullptr;
    const auto* data = static_cast<const unsigned char*>(file->data);
    const int offset = stbtt_GetFontOffsetForIndex(data, source.index);
    auto font = std::make_unique<RasterFont>();
    font->path = source.path;
    font->index = source.index;
    if (offset < 0 || !stbtt_InitFont(&font->info, data, offset)) return nullptr;
    rasters_.push_back(std::move(font));
    return rasters_.back().get();
}

bool MenuFonts::buildAdded() {
    ImFontAtlas& atlas = *added_;
    atlas.Clear();
    atlas.TexDesiredWidth = textureWidth;
    atlas.Flags = ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
    addedRanges_.clear();
    addedFonts_ = {};
    ++builds_;
    struct Drawn {
        int rect;
        const RasterFont* font;
        float scale;
        char32_t character;
    };
    std::vector<Drawn> drawn;
    const std::vector<GlyphDemand::Key> held = demand_.held();
    bool any = false;
    for (std::size_t f = 0; f < fontFaceCount; ++f) {
        const auto face = static_cast<FontFace>(f);
        const std::vector<FontSource>& chain = sources_[f];
        // Each added character comes from the first font of the chain that has it.
        std::vector<std::vector<char32_t>> wanted(chain.size());
        for (const GlyphDemand::Key key : held) {
            if ((key >> 16) != f) continue;
            const char32_t c = key & 0xFFFF;
            for (std::size_t s = 0; s < chain.size(); ++s) {
                if (chain[s].coverage && chain[s].coverage->test(c)) {
                    wanted[s].push_back(c);
                    break;
                }
            }
        }
        if (std::all_of(wanted.begin(), wanted.end(), [](const auto& w) { return w.empty(); })) {
            continue;
        }
        // DejaVu's own glyphs come through the atlas as usual; the mark keeps DejaVu the face's
        // first font, so its line metrics stay the fixed atlas's.
        wanted[0].push_back(replacementMark);
        addedRanges_.push_back(rangeList(std::move(wanted[0])));
        const MappedFile* primary = map(chain[0].path);
        if (primary == nullptr) return false;
        const float primaryExtent = lineExtentInEm(static_cast<const std::uint8_t*>(primary->data),
                                                   primary->size, chain[0].index)
                                        .value_or(1.0f);
        const std::size_t count = face == FontFace::bold ? sizes.size() - 1 : sizes.size();
        for (std::size_t i = 0; i < count; ++i) {
            ImFont* font = addFace(atlas, face, i, addedRanges_.back().data());
            addedFonts_[f][i] = font;
            if (font == nullptr) continue;
            // The fallback's em as large as DejaVu's at this size, so its glyphs stand as
            // tall as DejaVu's capitals beside them.
            const float emPixels = sizes[i] / primaryExtent;
            // Glyphs stand on the fixed atlas's baseline for the same face and size.
            const float baseline = std::floor(fonts_[f][i]->Ascent + 0.5f);
            for (std::size_t s = 1; s < chain.size(); ++s) {
                const RasterFont* source = wanted[s].empty() ? nullptr : raster(chain[s]);
                if (source == nullptr) continue;
                const float scale = stbtt_ScaleForMappingEmToPixels(&source->info, emPixels);
                for (const char32_t c : wanted[s]) {
                    int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                    const auto code = static_cast<int>(c);
                    stbtt_GetCodepointHMetrics(&source->info, code, &advance, &bearing);
                    stbtt_GetCodepointBitmapBox(&source->info, code, scale, scale, &x0, &y0, &x1,
                                                &y1);
                    const int width = std::max(x1 - x0, 1);
                    const int height = std::max(y1 - y0, 1);
                    const int rect = atlas.AddCustomRectFontGlyph(
                        font, static_cast<ImWchar>(c), width, height,
                        static_cast<float>(advance) * scale,
                        ImVec2(static_cast<float>(x0), baseline + static_cast<float>(y0)));
                    drawn.push_back({rect, source, x1 > x0 && y1 > y0 ? scale : 0, c});
                }
            }
        }
        for (std::size_t i = count; i < sizes.size(); ++i) {
            addedFonts_[f][i] = addedFonts_[f][i - 1];
        }
        any = true;
    }
    if (!any) return true;
    if (!atlas.Build()) return false;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    for (const Drawn& d : drawn) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(d.rect);
        if (d.scale == 0 || !r->IsPacked()) continue;
        stbtt_MakeCodepointBitmap(&d.font->info, pixels + r->Y * width + r->X, r->Width, r->Height,
                                  width, d.scale, d.scale, static_cast<int>(d.character));
    }
    return true;
}

bool MenuFonts::load(ImFontAtlas& atlas) {
    loaded_ = buildFixed(atlas);
    if (!loaded_) {
        Log::app().error("The menu fonts could not be read; the built-in font stands in");
        fonts_ = {};
        atlas.Clear();
        atlas.AddFontDefault();
        atlas.Build();
    }
    return loaded_;
}

bool MenuFonts::refresh() {
    if (!loaded_ || !demand_.wantsBuild()) return false;
    demand_.admit();
    // The held characters are counted so the texture keeps within its bound; should an
    // unusual mix of glyphs still overflow it, the least recently needed half goes.
    while (buildAdded() && added_->TexHeight > addedTextureHeightLimit && demand_.size() > 0) {
        Log::app().notice(
            "The added glyphs' atlas reached {} pixels high with {} characters; "
            "keeping the most recently needed half",
            added_->TexHeight, demand_.size());
        demand_.shrinkTo(demand_.size() / 2);
    }
    return true;
}

void MenuFonts::need(FontFace face, std::string_view text) {
    if (!loaded_) return;
    std::string scratch;
    const auto& chain = sources_[static_cast<std::size_t>(face)];
    visitCodePoints(drawableText(text, scratch), [&](UChar32 c) {
        if (c < 0x80 || c > 0xFFFF) return;
        const auto character = static_cast<char32_t>(c);
        if (isFixed(face, character)) return;
        // A character no font has draws as the replacement mark; asking for it would only
        // build the same atlas again.
        const bool covered = std::any_of(chain.begin(), chain.end(), [&](const FontSource& s) {
            return s.coverage && s.coverage->test(character);
        });
        if (covered) demand_.need(keyOf(face, character));
    });
}

bool MenuFonts::has(FontFace face, char32_t c) const {
    if (c > 0xFFFF) return false;
    const auto f = static_cast<std::size_t>(face);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto glyph = static_cast<ImWchar>(c);
        const bool fixed = fonts_[f][i] && fonts_[f][i]->FindGlyphNoFallback(glyph) != nullptr;
        const bool added =
            addedFonts_[f][i] && addedFonts_[f][i]->FindGlyphNoFallback(glyph) != nullptr;
        if (!fixed && !added) return false;
    }
    return true;
}

std::size_t MenuFonts::sizeIndex(float pixels) const {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] >= pixels - 0.5f) return i;
    }
    return sizes.size() - 1;
}

ImFont* MenuFonts::pick(FontFace face, float pixels) const {
    return fonts_[static_cast<std::size_t>(face)][sizeIndex(pixels)];
}

ImFont* MenuFonts::pick(bool monospaced, float pixels, bool boldFace) const {
    return pick(monospaced ? FontFace::mono : boldFace ? FontFace::bold : FontFace::sans, pixels);
}

bool MenuFonts::needsOnlyFixed(FontFace face, std::string_view text) const {
    const auto f = static_cast<std::size_t>(face);
    if (std::all_of(addedFonts_[f].begin(), addedFonts_[f].end(),
                    [](ImFont* font) { return font == nullptr; })) {
        return true;
    }
    bool only = true;
    visitCodePoints(text, [&](UChar32 c) {
        if (c >= 0x80 && c <= 0xFFFF && !isFixed(face, static_cast<char32_t>(c))) only = false;
    });
    return only;
}

void MenuFonts::walkRuns(FontFace face, float pixels, std::string_view text, void* context,
                         void (*visit)(void*, ImFont*, std::string_view)) const {
    const std::size_t i = sizeIndex(pixels);
    ImFont* fixed = fonts_[static_cast<std::size_t>(face)][i];
    ImFont* added = addedFonts_[static_cast<std::size_t>(face)][i];
    if (added == nullptr || needsOnlyFixed(face, text)) {
        visit(context, fixed, text);
        return;
    }
    // A character the fixed atlas lacks comes from the added one when it is there; anything
    // else stays with the fixed atlas, whose replacement mark stands in.
    std::size_t start = 0;
    ImFont* current = nullptr;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t begin = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        ImFont* font = fixed;
        if (c >= 0x80 && c <= 0xFFFF &&
            fixed->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr &&
            added->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) {
            font = added;
        }
        if (font != current) {
            if (current != nullptr) {
                visit(context, current,
                      text.substr(start, static_cast<std::size_t>(begin) - start));
            }
            current = font;
            start = static_cast<std::size_t>(begin);
        }
    }
    if (current != nullptr) visit(context, current, text.substr(start));
}

}  // namespace rf::menus
