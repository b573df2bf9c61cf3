#include "App/Menus/Fonts/MenuFonts.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "App/Menus/Text/BidiText.hpp"
#include "Logging/Log.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

namespace {

constexpr std::string_view replacementMarkUtf8 = "\xEF\xBF\xBD";

// Zero-width format characters no font here draws: joiners, variation selectors, the byte
// order mark and the like.
bool isInvisible(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT); }

// The code points of `text`; a malformed sequence comes as a negative value.
template <typename Visit>
void visitCodePoints(std::string_view text, Visit&& visit) {
    for (std::size_t at = 0; at < text.size();) {
        const text::CodePointRead read = text::codePointAt(text, at);
        visit(read.valid ? static_cast<UChar32>(read.value) : -1);
        at += read.length;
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

// Dear ImGui draws every shape with a white pixel of its atlas, and anti-aliased lines of
// whole-pixel widths from rows of its texture: one row for each width up to the most, with
// the line's solid pixels in its middle between transparent ones. The glyph sheet is the
// context's texture, so its top-left corner carries both, laid out as Dear ImGui's own atlas
// lays them out, each with a transparent border.
constexpr int lineRows = IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1;
constexpr int lineRowWidth = IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 2;
constexpr int whiteX = 1;
constexpr int whiteY = 1;
constexpr int linesX = 1;
constexpr int linesY = whiteY + 2 + 1;
constexpr int cornerWidth = linesX + lineRowWidth + 1;
constexpr int cornerHeight = linesY + lineRows + 1;

SheetUpdate drawShapePixels(ImVec2& whitePixel, std::array<ImVec4, lineRows>& lines,
                            int sheetSize) {
    SheetUpdate corner{0, 0, cornerWidth, cornerHeight, {}};
    corner.pixels.assign(static_cast<std::size_t>(cornerWidth * cornerHeight), 0);
    const auto at = [&](int x, int y) -> std::uint32_t& {
        return corner.pixels[static_cast<std::size_t>(y * cornerWidth + x)];
    };
    const float texel = 1.0f / static_cast<float>(sheetSize);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) at(whiteX + x, whiteY + y) = 0xFFFFFFFFu;
    }
    whitePixel = ImVec2((static_cast<float>(whiteX) + 0.5f) * texel,
                        (static_cast<float>(whiteY) + 0.5f) * texel);
    for (int n = 0; n < lineRows; ++n) {
        const int left = (lineRowWidth - n) / 2;
        for (int x = left; x < left + n; ++x) at(linesX + x, linesY + n) = 0xFFFFFFFFu;
        // Sampled in the middle of the row, from a transparent pixel either side.
        const float middle =
            (static_cast<float>(linesY + n) * texel + static_cast<float>(linesY + n + 1) * texel) /
            2;
        lines[static_cast<std::size_t>(n)] =
            ImVec4(static_cast<float>(linesX + left - 1) * texel, middle,
                   static_cast<float>(linesX + left + n + 1) * texel, middle);
    }
    return corner;
}

// The printable ASCII characters, which the menus' own texts are made of.
std::string printableAscii() {
    std::string text;
    for (char c = ' '; c <= '~'; ++c) text += c;
    return text;
}

// The ems the menus' texts have at their own size (a window's scale and pixel density aside):
// notes, labels, the field and the sheet's body, and the bold titles.
struct FirstSizes {
    FontFace face;
    std::array<float, 4> pixels;
};
constexpr std::array<FirstSizes, 3> firstSizes{{
    {FontFace::sans, {11, 12, 13, 14}},
    {FontFace::mono, {14, 0, 0, 0}},
    {FontFace::bold, {11, 13, 15, 0}},
}};

}  // namespace

std::string_view drawableText(std::string_view text, std::string& scratch) {
    if (isAscii(text)) return text;
    const CodePointKinds kinds = kindsOf(text);
    const bool reorders = kinds.rightToLeft;
    if (kinds.drawable && !reorders && text::isComposed(text)) return text;
    scratch = kinds.drawable ? text::composed(text) : text::composed(withDrawableCodePoints(text));
    if (reorders) scratch = inVisualOrder(scratch, LineDirection::leftToRight);
    return scratch;
}

MenuFonts::Prepared MenuFonts::prepare(std::shared_ptr<const FontCatalog> catalog,
                                       std::string language, int sheetSize) {
    Prepared prepared;
    prepared.catalog = std::move(catalog);
    prepared.files = std::make_unique<FontFiles>();
    prepared.shaper =
        std::make_unique<TextShaper>(prepared.catalog, *prepared.files, std::move(language));
    prepared.atlas = std::make_unique<GlyphAtlas>(cornerWidth, cornerHeight, sheetSize);
    prepared.loaded = true;
    for (std::size_t f = 0; f < fontFaceCount; ++f) {
        prepared.loaded = prepared.loaded && prepared.shaper->primary(static_cast<FontFace>(f));
    }
    if (!prepared.loaded) return prepared;
    prepared.atlas->addUpdate(drawShapePixels(prepared.whitePixel, prepared.lines, sheetSize));
    // The menus' own Latin texts at their own sizes, so that the first screen rasterises
    // nearly nothing on the thread that draws it.
    const std::string ascii = printableAscii();
    prepared.atlas->beginFrame();
    for (const FirstSizes& sizes : firstSizes) {
        for (const float pixels : sizes.pixels) {
            if (pixels <= 0) continue;
            const ShapedLine line =
                prepared.shaper->shape(ascii, LineDirection::leftToRight, sizes.face, pixels);
            for (const ShapedGlyph& glyph : line.glyphs) {
                prepared.atlas->place({glyph.font, glyph.glyph, static_cast<std::uint16_t>(pixels)},
                                      *prepared.files);
            }
        }
    }
    prepared.atlas->mergeUpdates();
    return prepared;
}

struct MenuFonts::KeptLines {
    struct Line {
        std::shared_ptr<const ShapedLine> shaped;
        std::uint64_t lastUse = 0;
        std::size_t bytes = 0;
    };
    std::unordered_map<std::string, Line> lines;
    std::string key;
    std::uint64_t uses = 0;
    std::size_t bytes = 0;
    std::uint64_t set = 0;

    // Room for a line of `adding` bytes: past either bound, the lines used least recently go
    // until half of each is left.
    void makeRoom(std::size_t adding) {
        if (lines.size() < shapedLineLimit && bytes + adding <= shapedTextLimit) return;
        std::vector<std::pair<std::uint64_t, const std::string*>> byUse;
        byUse.reserve(lines.size());
        for (const auto& [k, l] : lines) byUse.emplace_back(l.lastUse, &k);
        std::sort(byUse.begin(), byUse.end());
        for (const auto& [use, k] : byUse) {
            if (lines.size() <= shapedLineLimit / 2 && bytes + adding <= shapedTextLimit / 2) {
                break;
            }
            const auto found = lines.find(*k);
            bytes -= found->second.bytes;
            lines.erase(found);
        }
    }
};

MenuFonts::MenuFonts(Prepared prepared)
    : catalog_(std::move(prepared.catalog)),
      files_(std::move(prepared.files)),
      shaper_(std::move(prepared.shaper)),
      atlas_(std::move(prepared.atlas)),
      context_(std::make_unique<ImFontAtlas>()),
      kept_(std::make_unique<KeptLines>()),
      loaded_(prepared.loaded) {
    if (!loaded_) {
        Log::app().error("The menu fonts could not be read; the built-in font stands in");
        context_->AddFontDefault();
        context_->Build();
        return;
    }
    // Dear ImGui's renderer makes a texture of the atlas's pixels: one pixel here, for the
    // glyph sheet's own texture takes its place (the window's), at the size the sheet has.
    ImFontAtlas& atlas = *context_;
    atlas.Flags = ImFontAtlasFlags_NoMouseCursors;
    atlas.TexWidth = 1;
    atlas.TexHeight = 1;
    const auto side = static_cast<float>(atlas_->size());
    atlas.TexUvScale = ImVec2(1.0f / side, 1.0f / side);
    atlas.TexUvWhitePixel = prepared.whitePixel;
    std::copy(prepared.lines.begin(), prepared.lines.end(), atlas.TexUvLines);
    contextPixel_ = 0xFFFFFFFFu;
    atlas.TexPixelsRGBA32 = &contextPixel_;
    // A font that draws nothing: every text is drawn from the sheet.
    ImFont* font = IM_NEW(ImFont);
    atlas.Fonts.push_back(font);
    font->FontSize = 13;
    font->ContainerAtlas = &atlas;
    font->AddGlyph(nullptr, ' ', 0, 0, 0, 0, prepared.whitePixel.x, prepared.whitePixel.y,
                   prepared.whitePixel.x, prepared.whitePixel.y, 4);
    font->BuildLookupTable();
    atlas.TexReady = true;
}

MenuFonts::MenuFonts() : MenuFonts(prepare(std::make_shared<FontconfigCatalog>())) {}

MenuFonts::~MenuFonts() {
    // The one pixel is this object's, not Dear ImGui's to free.
    if (loaded_) context_->TexPixelsRGBA32 = nullptr;
}

std::size_t MenuFonts::keptLines() const { return kept_->lines.size(); }

std::size_t MenuFonts::keptText() const { return kept_->bytes; }

std::uint64_t MenuFonts::linesSet() const { return kept_->set; }

std::shared_ptr<const ShapedLine> MenuFonts::shape(FontFace face, float pixels, float tracking,
                                                   std::string_view line, LineDirection direction,
                                                   bool hyphen) {
    KeptLines& kept = *kept_;
    // The key: the face, the direction and the hyphen, the em and the tracking, then the text.
    std::string& key = kept.key;
    key.clear();
    key += static_cast<char>(face);
    key += direction == LineDirection::rightToLeft ? (hyphen ? 'R' : 'r') : (hyphen ? 'L' : 'l');
    char numbers[2 * sizeof(float)];
    std::memcpy(numbers, &pixels, sizeof(float));
    std::memcpy(numbers + sizeof(float), &tracking, sizeof(float));
    key.append(numbers, sizeof numbers);
    key.append(line);
    ++kept.uses;
    if (const auto found = kept.lines.find(key); found != kept.lines.end()) {
        found->second.lastUse = kept.uses;
        return found->second.shaped;
    }
    kept.makeRoom(line.size());
    KeptLines::Line& made = kept.lines[key];
    made.shaped = std::make_shared<const ShapedLine>(
        shaper_->shape(line, direction, face, pixels, tracking, hyphen));
    made.lastUse = kept.uses;
    made.bytes = line.size();
    kept.bytes += made.bytes;
    ++kept.set;
    return made.shaped;
}

}  // namespace rf::menus
