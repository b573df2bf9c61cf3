#include "App/Menus/Fonts/MenuFonts.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "App/Menus/Text/BidiText.hpp"
#include "Logging/Log.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

namespace {

using FontTable = std::array<std::array<ImFont*, MenuFonts::sizes.size()>, fontFaceCount>;

constexpr char32_t replacementMark = 0xFFFD;
constexpr std::string_view replacementMarkUtf8 = "\xEF\xBF\xBD";

// Latin with its extensions for names, general punctuation for "…", "·", dashes and quotes,
// the euro sign, and the replacement mark (Dear ImGui draws it for a missing glyph once the
// font has it). The bold face only sets the menus' own short titles.
constexpr std::array<std::pair<char32_t, char32_t>, 4> textRanges{
    {{0x0020, 0x024F}, {0x2000, 0x206F}, {0x20AC, 0x20AC}, {replacementMark, replacementMark}}};
constexpr std::array<std::pair<char32_t, char32_t>, 3> boldRanges{
    {{0x0020, 0x017F}, {0x2000, 0x206F}, {replacementMark, replacementMark}}};

// The sizes a face is rasterised at: the bold face only sets short titles, the two smaller
// sizes are enough for it (a larger text takes the larger of them).
std::size_t sizeCount(FontFace face) {
    return face == FontFace::bold ? MenuFonts::sizes.size() - 1 : MenuFonts::sizes.size();
}

bool inFixedRanges(FontFace face, char32_t c) {
    const auto inside = [c](const auto& ranges) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [c](const auto& r) { return c >= r.first && c <= r.second; });
    };
    return face == FontFace::bold ? inside(boldRanges) : inside(textRanges);
}

bool covers(const FontSource& source, char32_t c) {
    return source.coverage == nullptr || (c <= 0xFFFF && source.coverage->test(c));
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

struct CodePointKinds {
    // Every code point well formed, within 16 bits and visible.
    bool drawable = true;
    // A letter written right to left (Hebrew, Arabic and their kin).
    bool rightToLeft = false;
};

CodePointKinds kindsOf(std::string_view text) {
    CodePointKinds kinds;
    visitCodePoints(text, [&](UChar32 c) {
        if (c < 0 || c > 0xFFFF || (c >= 0x80 && isInvisible(c))) {
            kinds.drawable = false;
        } else if (c >= 0x80 && isRightToLeftLetter(static_cast<char32_t>(c))) {
            kinds.rightToLeft = true;
        }
    });
    return kinds;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `text` with every character beyond 16 bits (or malformed) as one replacement mark and the
// invisible format characters left out.
std::string withDrawableCodePoints(std::string_view text) {
    std::string out;
    text::forEachGrapheme(text, [&](std::string_view character) {
        bool beyond = false;
        const std::size_t start = out.size();
        visitCodePoints(character, [&](UChar32 c) {
            if (c < 0 || c > 0xFFFF) {
                beyond = true;
            } else if (!isInvisible(c)) {
                char bytes[U8_MAX_LENGTH];
                std::int32_t n = 0;
                U8_APPEND_UNSAFE(bytes, n, c);
                out.append(bytes, static_cast<std::size_t>(n));
            }
        });
        if (beyond) {
            out.resize(start);
            out.append(replacementMarkUtf8);
        }
    });
    return out;
}

// What the fixed atlas holds for each face: its ranges, from the face's first font, at each
// size.
std::vector<SheetFontRequest> fixedRequests(
    const std::array<std::vector<FontSource>, fontFaceCount>& sources) {
    std::vector<SheetFontRequest> requests;
    for (std::size_t f = 0; f < fontFaceCount; ++f) {
        const auto face = static_cast<FontFace>(f);
        if (sources[f].empty()) continue;
        std::vector<char32_t> characters;
        const auto add = [&](const auto& ranges) {
            for (const auto& [first, last] : ranges) {
                for (char32_t c = first; c <= last; ++c) {
                    if (covers(sources[f].front(), c)) characters.push_back(c);
                }
            }
        };
        if (face == FontFace::bold) {
            add(boldRanges);
        } else {
            add(textRanges);
        }
        for (std::size_t i = 0; i < sizeCount(face); ++i) {
            requests.push_back({face, i, MenuFonts::sizes[i], {sources[f].front()}, {characters}});
        }
    }
    return requests;
}

// Dear ImGui draws every shape with a white pixel of its atlas, and anti-aliased lines of
// whole-pixel widths from rows of its texture: one row for each width up to the most, with
// the line's solid pixels in its middle between transparent ones. The fixed atlas is the
// context's, so the sheet carries both, laid out as Dear ImGui's own atlas lays them out.
constexpr int lineRows = IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1;
constexpr int lineRowWidth = IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 2;

struct ShapePixels {
    ImVec2 whitePixel;
    std::array<ImVec4, lineRows> lines;
};

ShapePixels drawShapePixels(GlyphSheet& sheet, const SheetArea& white, const SheetArea& lines) {
    const auto at = [&](int x, int y) -> std::uint32_t& {
        return sheet.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(sheet.width) +
                            static_cast<std::size_t>(x)];
    };
    const float u = 1.0f / static_cast<float>(sheet.width);
    const float v = 1.0f / static_cast<float>(sheet.height);
    ShapePixels shape;
    for (int y = 0; y < white.height; ++y) {
        for (int x = 0; x < white.width; ++x) at(white.x + x, white.y + y) = 0xFFFFFFFFu;
    }
    shape.whitePixel =
        ImVec2((static_cast<float>(white.x) + 0.5f) * u, (static_cast<float>(white.y) + 0.5f) * v);
    for (int n = 0; n < lineRows; ++n) {
        const int left = (lines.width - n) / 2;
        for (int x = left; x < left + n; ++x) at(lines.x + x, lines.y + n) = 0xFFFFFFFFu;
        // Sampled in the middle of the row, from a transparent pixel either side.
        const float middle =
            (static_cast<float>(lines.y + n) * v + static_cast<float>(lines.y + n + 1) * v) / 2;
        shape.lines[static_cast<std::size_t>(n)] =
            ImVec4(static_cast<float>(lines.x + left - 1) * u, middle,
                   static_cast<float>(lines.x + left + n + 1) * u, middle);
    }
    return shape;
}

// Makes `atlas`'s fonts anew from `sheet`'s and files them under their face and size; a
// face's larger sizes that the sheet lacks take the largest it has. The atlas holds no
// pixels: they go to the texture straight from the sheet.
void adopt(ImFontAtlas& atlas, const GlyphSheet& sheet, FontTable& fonts) {
    atlas.Clear();
    fonts = {};
    atlas.TexWidth = sheet.width;
    atlas.TexHeight = sheet.height;
    atlas.TexUvScale =
        ImVec2(1.0f / static_cast<float>(sheet.width), 1.0f / static_cast<float>(sheet.height));
    for (const SheetFont& from : sheet.fonts) {
        // A font without a glyph has no replacement mark to fall back on.
        if (from.glyphs.empty()) continue;
        ImFont* font = IM_NEW(ImFont);
        atlas.Fonts.push_back(font);
        font->FontSize = from.size;
        font->ContainerAtlas = &atlas;
        font->Ascent = from.ascent;
        font->Descent = from.descent;
        for (const SheetGlyph& g : from.glyphs) {
            font->AddGlyph(nullptr, static_cast<ImWchar>(g.character), g.x0, g.y0, g.x1, g.y1, g.u0,
                           g.v0, g.u1, g.v1, g.advance);
        }
        font->BuildLookupTable();
        fonts[static_cast<std::size_t>(from.face)][from.sizeIndex] = font;
    }
    for (auto& face : fonts) {
        for (std::size_t i = 1; i < face.size(); ++i) {
            if (face[i] == nullptr) face[i] = face[i - 1];
        }
    }
}

}  // namespace

std::string_view drawableText(std::string_view text, std::string& scratch, TextOrder order) {
    if (isAscii(text)) return text;
    const CodePointKinds kinds = kindsOf(text);
    const bool reorders = kinds.rightToLeft && order == TextOrder::logical;
    if (kinds.drawable && !reorders && text::isComposed(text)) return text;
    scratch = kinds.drawable ? text::composed(text) : text::composed(withDrawableCodePoints(text));
    if (reorders) scratch = inVisualOrder(scratch, LineDirection::leftToRight);
    return scratch;
}

MenuFonts::Prepared MenuFonts::prepare(const FontCatalog& catalog) {
    Prepared prepared;
    for (std::size_t f = 0; f < fontFaceCount; ++f) {
        prepared.sources[f] = catalog.sources(static_cast<FontFace>(f));
    }
    prepared.files = std::make_unique<FontFiles>();
    std::vector<SheetArea> areas{{2, 2}, {lineRowWidth, lineRows}};
    prepared.fixed =
        rasterise(*prepared.files, fixedRequests(prepared.sources), textureWidth, &areas);
    if (std::any_of(areas.begin(), areas.end(), [](const SheetArea& a) { return a.x < 0; })) {
        prepared.fixed.fonts.clear();
        return prepared;
    }
    const ShapePixels shape = drawShapePixels(prepared.fixed, areas[0], areas[1]);
    prepared.whitePixel = shape.whitePixel;
    prepared.lines = shape.lines;
    return prepared;
}

MenuFonts::MenuFonts(Prepared prepared)
    : sources_(std::move(prepared.sources)),
      files_(std::move(prepared.files)),
      fixed_(std::make_unique<ImFontAtlas>()),
      added_(std::make_unique<ImFontAtlas>()) {
    adopt(*fixed_, prepared.fixed, fonts_);
    loaded_ = std::all_of(fonts_.begin(), fonts_.end(), [](const auto& face) {
        return std::all_of(face.begin(), face.end(), [](ImFont* font) { return font != nullptr; });
    });
    if (!loaded_) {
        Log::app().error("The menu fonts could not be read; the built-in font stands in");
        fonts_ = {};
        fixed_->Clear();
        fixed_->AddFontDefault();
        fixed_->Build();
        return;
    }
    fixed_->Flags = ImFontAtlasFlags_NoMouseCursors;
    fixed_->TexUvWhitePixel = prepared.whitePixel;
    std::copy(prepared.lines.begin(), prepared.lines.end(), fixed_->TexUvLines);
    // Dear ImGui's renderer uploads the context's atlas from these pixels as they are; they
    // stay the sheet's, and are let go once uploaded.
    fixedPixels_ = std::move(prepared.fixed);
    fixed_->TexPixelsRGBA32 = fixedPixels_->pixels.data();
    fixed_->TexReady = true;
}

MenuFonts::MenuFonts() : MenuFonts(prepare(FontconfigCatalog())) {}

MenuFonts::~MenuFonts() {
    // The pixels are the sheet's, not Dear ImGui's to free.
    if (fixedPixels_) fixed_->TexPixelsRGBA32 = nullptr;
}

bool MenuFonts::isFixed(FontFace face, char32_t c) const {
    const auto& chain = sources_[static_cast<std::size_t>(face)];
    return inFixedRanges(face, c) && !chain.empty() && covers(chain.front(), c);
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
        if (covered) demand_.need({face, character});
    });
}

std::vector<SheetFontRequest> MenuFonts::addedRequests() const {
    std::vector<SheetFontRequest> requests;
    const std::vector<FaceCharacter> held = demand_.held();
    for (std::size_t f = 0; f < fontFaceCount; ++f) {
        const auto face = static_cast<FontFace>(f);
        const std::vector<FontSource>& chain = sources_[f];
        // Each added character comes from the first font of the chain that has it.
        std::vector<std::vector<char32_t>> wanted(chain.size());
        bool any = false;
        for (const FaceCharacter& key : held) {
            if (key.face != face) continue;
            for (std::size_t s = 0; s < chain.size(); ++s) {
                if (chain[s].coverage && chain[s].coverage->test(key.character)) {
                    wanted[s].push_back(key.character);
                    any = true;
                    break;
                }
            }
        }
        if (!any) continue;
        // The first font's mark stands in for what the atlas lacks, as in the fixed atlas.
        wanted[0].push_back(replacementMark);
        for (std::size_t i = 0; i < sizeCount(face); ++i) {
            requests.push_back({face, i, sizes[i], chain, wanted});
        }
    }
    return requests;
}

bool MenuFonts::buildAdded() {
    ++builds_;
    GlyphSheet sheet = rasterise(*files_, addedRequests(), textureWidth);
    adopt(*added_, sheet, addedFonts_);
    addedPixels_ = std::move(sheet);
    return addedPixels_->height > 0;
}

bool MenuFonts::refresh() {
    if (!loaded_ || !demand_.wantsBuild()) return false;
    demand_.admit();
    // The held characters are counted so the texture keeps within its bound; should an
    // unusual mix of glyphs still overflow it, the least recently needed half goes.
    while (buildAdded() && addedPixels_->height > addedTextureHeightLimit && demand_.size() > 0) {
        Log::app().notice(
            "The added glyphs' atlas reached {} pixels high with {} characters; "
            "keeping the most recently needed half",
            addedPixels_->height, demand_.size());
        demand_.shrinkTo(demand_.size() / 2);
    }
    return true;
}

void MenuFonts::pixelsUploaded() {
    if (fixedPixels_) fixed_->TexPixelsRGBA32 = nullptr;
    fixedPixels_.reset();
    addedPixels_.reset();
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

float MenuFonts::layOutPieces(FontFace face, float pixels, float tracking, std::string_view text,
                              void* context,
                              void (*visit)(void*, ImFont*, std::string_view, float)) const {
    const std::size_t i = sizeIndex(pixels);
    ImFont* fixed = fonts_[static_cast<std::size_t>(face)][i];
    ImFont* added = addedFonts_[static_cast<std::size_t>(face)][i];
    if (fixed == nullptr) return 0;
    // A piece runs on while one font draws its characters one after another.
    ImFont* pieceFont = nullptr;
    std::size_t pieceStart = 0;
    float pieceX = 0;
    const auto endPiece = [&](std::size_t end) {
        if (pieceFont != nullptr && end > pieceStart) {
            visit(context, pieceFont, text.substr(pieceStart, end - pieceStart), pieceX);
        }
        pieceFont = nullptr;
    };
    float pen = 0;
    // The last character that took room, where the marks after it stand.
    float baseX = 0;
    float baseAdvance = 0;
    bool anyBase = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        const auto begin = static_cast<std::size_t>(at);
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        const auto glyph = static_cast<ImWchar>(c >= 0 && c <= 0xFFFF ? c : replacementMark);
        // A character the fixed atlas lacks comes from the added one when it is there;
        // anything else stays with the fixed atlas, whose replacement mark stands in.
        ImFont* font = fixed;
        if (c >= 0x80 && added != nullptr && fixed->FindGlyphNoFallback(glyph) == nullptr &&
            added->FindGlyphNoFallback(glyph) != nullptr) {
            font = added;
        }
        const float ratio = pixels / font->FontSize;
        if (anyBase && text::isCombiningMark(static_cast<char32_t>(c)) &&
            font->FindGlyphNoFallback(glyph) != nullptr) {
            endPiece(begin);
            visit(context, font, text.substr(begin, static_cast<std::size_t>(at) - begin),
                  baseX + baseAdvance / 2);
            continue;
        }
        if (anyBase) pen += tracking;
        if (font != pieceFont || tracking != 0) {
            endPiece(begin);
            pieceFont = font;
            pieceStart = begin;
            pieceX = pen;
        }
        baseX = pen;
        baseAdvance = font->GetCharAdvance(glyph) * ratio;
        anyBase = true;
        pen += baseAdvance;
    }
    endPiece(text.size());
    return pen;
}

}  // namespace rf::menus
