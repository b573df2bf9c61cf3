#include "App/Menus/Fonts/TextShaper.hpp"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "App/Menus/Text/CaretStops.hpp"
#include "App/Menus/Text/CharacterScript.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

namespace {

// Positions are whole numbers of 1024ths of a pixel until the line is done.
constexpr std::int64_t unitsPerPixel = 1024;

// A glyph's advance rounded to a whole pixel (halves up), as text laid out for the screen is.
std::int64_t roundedAdvance(std::int64_t units) {
    return (units + unitsPerPixel / 2) & ~(unitsPerPixel - 1);
}

struct CodePoint {
    char32_t c = 0;
    std::uint32_t at = 0;
    std::uint32_t end = 0;
    std::uint32_t grapheme = 0;
};

std::vector<CodePoint> codePointsOf(std::string_view line) {
    std::vector<CodePoint> out;
    out.reserve(line.size());
    for (std::size_t at = 0; at < line.size();) {
        const text::CodePointRead read = text::codePointAt(line, at);
        out.push_back({read.value, static_cast<std::uint32_t>(at),
                       static_cast<std::uint32_t>(at + read.length), 0});
        at += read.length;
    }
    return out;
}

// A character that takes the font of the text beside it rather than choosing one: spaces,
// controls, invisible format characters (joiners, marks of direction) and the variation
// selectors, which ask their letter for another form of itself.
bool takesNeighboursFont(char32_t c) {
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_SPACE_SEPARATOR:
        return true;
    default:
        return false;
    }
}

bool has(char32_t c, UProperty property) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), property) != 0;
}

// Whether the character (grapheme cluster) of `cps` is drawn as an emoji: a character shown
// as an emoji by default, one asked to be with U+FE0F, a keycap, a flag, an emoji with a skin
// tone or a sequence joined by U+200D; never one asked to be text with U+FE0E.
bool isEmoji(const CodePoint* first, const CodePoint* last) {
    const char32_t base = first->c;
    bool presentation = false, text = false, keycap = false, joined = false, modified = false;
    for (const CodePoint* cp = first + 1; cp != last; ++cp) {
        presentation |= cp->c == 0xFE0F;
        text |= cp->c == 0xFE0E;
        keycap |= cp->c == 0x20E3;
        joined |= cp->c == 0x200D;
        modified |= has(cp->c, UCHAR_EMOJI_MODIFIER);
    }
    if (text) return false;
    if (has(base, UCHAR_REGIONAL_INDICATOR) || has(base, UCHAR_EMOJI_PRESENTATION)) return true;
    if (!has(base, UCHAR_EMOJI) && !has(base, UCHAR_EXTENDED_PICTOGRAPHIC)) return false;
    return presentation || keycap || (joined && has(base, UCHAR_EXTENDED_PICTOGRAPHIC)) ||
           (modified && has(base, UCHAR_EMOJI_MODIFIER_BASE));
}

bool isScriptless(UScriptCode script) {
    return script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN;
}

// Each code point's script, a character of no script of its own (a space, a digit, a mark)
// taking the script of the text before it, or at the line's start of the text after it.
std::vector<UScriptCode> scriptsOf(const std::vector<CodePoint>& cps) {
    std::vector<UScriptCode> scripts(cps.size(), USCRIPT_COMMON);
    UScriptCode current = USCRIPT_COMMON;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const UScriptCode own = scriptOf(static_cast<UChar32>(cps[i].c));
        if (isScriptless(own)) {
            scripts[i] = current;
            continue;
        }
        if (isScriptless(current))
            std::fill(scripts.begin(), scripts.begin() + static_cast<std::ptrdiff_t>(i), own);
        current = own;
        scripts[i] = own;
    }
    return scripts;
}

hb_script_t hbScript(UScriptCode script) {
    const char* name = uscript_getShortName(script);
    return name != nullptr ? hb_script_from_string(name, -1) : HB_SCRIPT_COMMON;
}

}  // namespace

// One face's fonts for a language, opened as they are first needed, with the choice made for
// each character kept.
struct TextShaper::List {
    FontRequest request;
    std::vector<FontSource> sources;
    std::vector<std::optional<FontFiles::Id>> opened;
    std::vector<bool> tried;
    std::unordered_map<char32_t, std::optional<Choice>> chosen;
};

TextShaper::TextShaper(std::shared_ptr<const FontCatalog> catalog, FontFiles& files,
                       std::string language)
    : catalog_(std::move(catalog)),
      files_(files),
      language_(std::move(language)),
      buffer_(hb_buffer_create()) {}

TextShaper::~TextShaper() { hb_buffer_destroy(buffer_); }

TextShaper::List& TextShaper::list(const FontRequest& request) {
    for (const auto& l : lists_) {
        if (l->request == request) return *l;
    }
    auto made = std::make_unique<List>();
    made->request = request;
    made->sources = catalog_->sources(request);
    made->opened.resize(made->sources.size());
    made->tried.resize(made->sources.size());
    lists_.push_back(std::move(made));
    return *lists_.back();
}

std::optional<TextShaper::Choice> TextShaper::fontFor(const FontRequest& request, char32_t c) {
    List& l = list(request);
    if (const auto found = l.chosen.find(c); found != l.chosen.end()) return found->second;
    std::optional<Choice> font;
    for (std::size_t i = 0; i < l.sources.size(); ++i) {
        if (!l.sources[i].coverage || !l.sources[i].coverage->has(c)) continue;
        if (!l.tried[i]) {
            l.opened[i] = files_.open(l.sources[i]);
            l.tried[i] = true;
        }
        if (l.opened[i]) {
            font = Choice{*l.opened[i], i};
            break;
        }
    }
    l.chosen.emplace(c, font);
    return font;
}

std::optional<TextShaper::Choice> TextShaper::first(const FontRequest& request) {
    List& l = list(request);
    for (std::size_t i = 0; i < l.sources.size(); ++i) {
        if (!l.tried[i]) {
            l.opened[i] = files_.open(l.sources[i]);
            l.tried[i] = true;
        }
        if (l.opened[i]) return Choice{*l.opened[i], i};
    }
    return std::nullopt;
}

std::optional<FontFiles::Id> TextShaper::primary(FontFace face) {
    const std::optional<Choice> font = first({face, language_, false, std::nullopt});
    if (!font) return std::nullopt;
    return font->font;
}

std::int32_t TextShaper::tabStops(FontFace face, float pixels) {
    // As the desktop's layout takes them where no stops are set: 8 spaces of the face's first
    // font, each space's advance rounded to a whole pixel as it is laid out; 50 pixels where
    // that font has no space.
    std::int64_t stops = 0;
    if (const std::optional<FontFiles::Id> font = primary(face)) {
        hb_font_t* shaper = files_.shaper(*font, pixels);
        hb_codepoint_t space = 0;
        if (hb_font_get_nominal_glyph(shaper, ' ', &space)) {
            stops = 8 * roundedAdvance(hb_font_get_glyph_h_advance(shaper, space));
        }
    }
    return static_cast<std::int32_t>(stops > 0 ? stops : 50 * unitsPerPixel);
}

LineExtents TextShaper::lineExtents(FontFiles::Id font, float pixels) {
    const FontExtents extents = files_.extents(font, pixels);
    return {std::ceil(extents.ascent), std::ceil(extents.descent)};
}

HexBox TextShaper::hexBox(FontFiles::Id font, int pixels) {
    if (const auto found = hexBoxes_.find({font, pixels}); found != hexBoxes_.end()) {
        return found->second;
    }
    // Whole pixels up, as the font's extents are for the screen.
    const auto up = [](double value) { return static_cast<int>(std::ceil(value - 1e-5)); };
    const FontExtents extents = files_.extents(font, static_cast<float>(pixels));
    const int ascent = up(extents.ascent);
    const int descent = up(extents.descent);
    HexBox box;
    // Digits at an em of the font's divided by 2.2, two rows of them where that em is 6 pixels
    // or more, else one row at an em of 6 pixels at most: the desktop's text layout sets a
    // box's digits at that fraction of its font's size and falls back to one row of digits no
    // larger than 6 pixels when two rows of them would be smaller than that.
    box.digitPixels = up(pixels / 2.2);
    if (box.digitPixels < 6) {
        box.rows = 1;
        box.digitPixels = std::min(std::max(pixels - 1, 0), 6);
    }
    // The digits in the desktop's monospace font at the box's font's style, as fontconfig
    // matches it for English text, which is what the desktop asks it for.
    const FontRequest digits{FontFace::mono, "en", false,
                             HexDigitsRequest{files_.source(font).style, box.digitPixels}};
    if (const std::optional<Choice> chosen = first(digits)) {
        box.digitFont = chosen->font;
        box.digitsHinted = list(digits).sources[chosen->position].hinted;
        hb_font_t* shaper = files_.shaper(chosen->font, static_cast<float>(box.digitPixels));
        for (int digit = 0; digit < 16; ++digit) {
            hb_codepoint_t glyph = 0;
            hb_font_get_nominal_glyph(
                shaper, static_cast<hb_codepoint_t>("0123456789ABCDEF"[digit]), &glyph);
            box.digitGlyphs[static_cast<std::size_t>(digit)] = glyph;
        }
    }
    // As wide and tall as the widest and tallest digit's ink.
    for (const std::uint32_t glyph : box.digitGlyphs) {
        if (!box.digitFont || glyph == 0) continue;
        if (const auto ink =
                files_.rasterise(*box.digitFont, glyph, box.digitPixels, box.digitsHinted)) {
            box.digitWidth = std::max(box.digitWidth, ink->width);
            box.digitHeight = std::max(box.digitHeight, ink->height);
        }
    }
    // Without the font, the box of a monospace digit as it usually is: 0.6 of its em wide,
    // 0.75 tall (the desktop's layout measures the digits' ink in the monospace font it is
    // given; these stand in for the common monospace faces' digits when no font is there).
    if (box.digitWidth == 0) {
        box.digitWidth = up(box.digitPixels * 0.6);
        box.digitHeight = up(box.digitPixels * 0.75);
    }
    // The frame's lines and the room between the digits: the font's height divided by 43, a
    // pixel at least and no more than the digits' em, as the desktop's layout pads its box
    // (so a 17 pixel high font has a 1 pixel frame and gaps, a 50 pixel one 2).
    box.pad = std::max(1, up(std::min<double>((ascent + descent) / 43.0, box.digitPixels)));
    // Tall as the desktop's box: a frame line and a gap above the digits, each row of digits
    // with a gap below it, and a frame line under the last.
    box.height = 3 * box.pad + box.rows * (box.pad + box.digitHeight);
    // Below the baseline, as the desktop's layout stands its box: two pads (the gap and the
    // frame under the digits) when the box fits above the baseline, else what the box reaches
    // past the font's ascent, else the font's descent in the share the box has of its height.
    if (box.rows == 1 || box.height <= ascent) {
        box.descent = 2 * box.pad;
    } else if (box.height <= ascent + descent - 2 * box.pad) {
        box.descent = 2 * box.pad + box.height - ascent;
    } else {
        box.descent = up(static_cast<double>(descent) * box.height / (ascent + descent));
    }
    hexBoxes_.emplace(std::pair{font, pixels}, box);
    return box;
}

std::vector<TextItem> TextShaper::itemise(std::string_view line, const VisualLine& visual,
                                          FontFace face) {
    std::vector<TextItem> items;
    std::vector<CodePoint> cps = codePointsOf(line);
    if (cps.empty()) return items;

    // The characters, and each code point's.
    std::vector<std::pair<std::size_t, std::size_t>> graphemes;  // code points
    {
        std::size_t cp = 0;
        text::forEachGrapheme(line, [&](std::string_view character) {
            const auto start = static_cast<std::size_t>(character.data() - line.data());
            const auto end = start + character.size();
            const std::size_t from = cp;
            while (cp < cps.size() && cps[cp].at < end)
                cps[cp++].grapheme = static_cast<std::uint32_t>(graphemes.size());
            graphemes.emplace_back(from, cp);
        });
    }
    std::vector<bool> emoji(graphemes.size());
    for (std::size_t g = 0; g < graphemes.size(); ++g) {
        const auto [from, to] = graphemes[g];
        emoji[g] = to > from && isEmoji(&cps[from], cps.data() + to);
    }
    const std::vector<UScriptCode> scripts = scriptsOf(cps);
    std::vector<std::uint8_t> levels(cps.size(), 0);
    for (const VisualRun& run : visual.runs) {
        for (std::size_t i = 0; i < cps.size(); ++i) {
            if (cps[i].at >= run.start && cps[i].at < run.end) levels[i] = run.level;
        }
    }

    // The line cut where the level, the script or emoji-ness changes, then each piece where
    // its font changes.
    for (std::size_t start = 0; start < cps.size();) {
        const bool pieceEmoji = emoji[cps[start].grapheme];
        std::size_t end = start + 1;
        while (end < cps.size() && levels[end] == levels[start] && scripts[end] == scripts[start] &&
               emoji[cps[end].grapheme] == pieceEmoji) {
            ++end;
        }
        std::string language = language_;
        for (std::size_t i = start; i < end; ++i) {
            if (!isScriptless(scriptOf(static_cast<UChar32>(cps[i].c)))) {
                language = catalog_->languageFor(language_, cps[i].c);
                break;
            }
        }
        const FontRequest request{face, language, pieceEmoji, std::nullopt};
        // The piece being cut, from this code point.
        std::size_t from = start;
        std::optional<Choice> font;
        const auto cut = [&](std::size_t last) {
            items.push_back({cps[from].at, cps[last - 1].end, levels[start], scripts[start],
                             language, pieceEmoji,
                             font ? std::optional<FontFiles::Id>(font->font) : std::nullopt});
        };
        for (std::size_t i = start; i < end; ++i) {
            std::optional<Choice> own;
            if (!takesNeighboursFont(cps[i].c)) {
                own = fontFor(request, cps[i].c);
                // No font has it: the list's first draws its hex box, in an item of its own.
                if (!own) own = first(request);
            }
            if (!font) {
                font = own;
            } else if (own && own->font != font->font) {
                // The font changes: spaces that end the piece go over to the next font when it
                // falls back less, unless the piece is nothing but spaces.
                std::size_t at = i;
                while (at > from && text::isLayoutWhiteSpace(cps[at - 1].c)) --at;
                if (at == from || own->position >= font->position) at = i;
                cut(at);
                from = at;
                font = own;
            }
        }
        // Nothing but spaces: the face's own first font.
        if (!font) font = first(request);
        cut(end);
        start = end;
    }
    return items;
}

std::vector<ItemGlyph> TextShaper::shapeItem(std::string_view line, const TextItem& item,
                                             float pixels, bool apart, bool hyphen) {
    std::vector<hb_feature_t> features;
    if (apart) {
        for (const char* feature : {"liga=0", "clig=0", "dlig=0"}) {
            hb_feature_t parsed{};
            if (hb_feature_from_string(feature, -1, &parsed)) features.push_back(parsed);
        }
    }
    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_utf8(buffer_, line.data(), static_cast<int>(line.size()),
                       static_cast<unsigned>(item.start), static_cast<int>(item.end - item.start));
    hb_font_t* font = files_.shaper(*item.font, pixels);
    if (hyphen && item.end > item.start) {
        const std::size_t last = std::max(item.start, text::codePointStart(line, item.end - 1));
        hb_codepoint_t glyph = 0;
        const hb_codepoint_t mark = hb_font_get_nominal_glyph(font, 0x2010, &glyph) ? 0x2010 : '-';
        hb_buffer_add(buffer_, mark, static_cast<unsigned>(last));
    }
    hb_buffer_set_direction(buffer_, item.rightToLeft() ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer_, hbScript(static_cast<UScriptCode>(item.script)));
    hb_buffer_set_language(buffer_, hb_language_from_string(item.language.c_str(), -1));
    unsigned flags = HB_BUFFER_FLAG_DEFAULT;
    if (item.start == 0) flags |= HB_BUFFER_FLAG_BOT;
    if (item.end == line.size()) flags |= HB_BUFFER_FLAG_EOT;
    hb_buffer_set_flags(buffer_, static_cast<hb_buffer_flags_t>(flags));
    hb_buffer_set_invisible_glyph(buffer_, invisibleGlyph);
    // A mark keeps a cluster of its own where the font draws it apart from its letter.
    hb_buffer_set_cluster_level(buffer_, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_shape(font, buffer_, features.data(), static_cast<unsigned>(features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, &count);
    std::vector<ItemGlyph> glyphs;
    glyphs.reserve(count);
    for (unsigned g = 0; g < count; ++g) {
        glyphs.push_back({infos[g].codepoint, positions[g].x_offset, positions[g].y_offset,
                          static_cast<std::int32_t>(roundedAdvance(positions[g].x_advance)),
                          infos[g].cluster});
    }
    // A tab shows nothing; how far it advances, the line's tab stops say (`shape`).
    for (ItemGlyph& glyph : glyphs) {
        if (line[glyph.cluster] == '\t') glyph = {invisibleGlyph, 0, 0, 0, glyph.cluster};
    }
    // A character the font has no glyph for (none has, or it would have another font): its
    // hex box, as wide as the box.
    for (ItemGlyph& glyph : glyphs) {
        if (glyph.glyph != 0) continue;
        const char32_t c = text::codePointAt(line, glyph.cluster).value;
        const HexBox box = hexBox(*item.font, static_cast<int>(std::lround(pixels)));
        glyph = {hexBoxGlyph | static_cast<std::uint32_t>(c), 0, 0,
                 static_cast<std::int32_t>(box.advance(c) * unitsPerPixel), glyph.cluster};
    }
    return glyphs;
}

std::vector<std::int32_t> TextShaper::baselineShifts(const std::vector<TextItem>& items,
                                                     float pixels) {
    std::vector<std::int32_t> shifts(items.size(), 0);
    const auto first = std::find_if(items.begin(), items.end(),
                                    [](const TextItem& item) { return item.font.has_value(); });
    if (first == items.end()) return shifts;
    const hb_ot_layout_baseline_tag_t tag = hb_ot_layout_get_horizontal_baseline_tag_for_script(
        hbScript(static_cast<UScriptCode>(first->script)));
    const auto baseline = [&](FontFiles::Id font) {
        hb_position_t at = 0;
        hb_ot_layout_get_baseline_with_fallback(files_.shaper(font, pixels), tag, HB_DIRECTION_LTR,
                                                HB_OT_TAG_DEFAULT_SCRIPT,
                                                HB_OT_TAG_DEFAULT_LANGUAGE, &at);
        return at;
    };
    const hb_position_t line = baseline(*first->font);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].font && items[i].font != first->font) {
            shifts[i] = line - baseline(*items[i].font);
        }
    }
    return shifts;
}

void advanceTabs(std::string_view line, std::vector<std::vector<ItemGlyph>>& glyphs,
                 std::int32_t stops) {
    if (stops <= 0 || line.find('\t') == std::string_view::npos) return;
    // The glyphs in the order they are read: a tab's place is the advance of all before it.
    std::vector<ItemGlyph*> read;
    for (std::vector<ItemGlyph>& run : glyphs) {
        for (ItemGlyph& glyph : run) read.push_back(&glyph);
    }
    std::stable_sort(read.begin(), read.end(), [](const ItemGlyph* a, const ItemGlyph* b) {
        return a->cluster < b->cluster;
    });
    std::int64_t pen = 0;
    for (ItemGlyph* glyph : read) {
        if (line[glyph->cluster] == '\t') {
            // To the first stop at least a space (an eighth of the stops apart) on.
            const std::int64_t reach = pen + stops / 8;
            const std::int64_t stop = (reach + stops - 1) / stops * stops;
            glyph->advance = static_cast<std::int32_t>(stop - pen);
        }
        pen += glyph->advance;
    }
}

ShapedLine layOutLine(std::string_view line, VisualLine visual, const std::vector<TextItem>& items,
                      const std::vector<std::vector<ItemGlyph>>& glyphs, float tracking) {
    ShapedLine shaped;
    shaped.set.visual = std::move(visual);
    const VisualLine& seen = shaped.set.visual;
    // The items as they are seen: run by run, those of a run read right to left reversed.
    std::vector<std::size_t> order;
    for (const VisualRun& run : seen.runs) {
        const std::size_t from = order.size();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].start >= run.start && items[i].start < run.end) order.push_back(i);
        }
        if (run.rightToLeft())
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(from), order.end());
    }
    // Letter spacing as the desktop's layout adds it, in its units: half of it on either side
    // of each glyph cluster that starts at a caret stop (within its item; the cluster's box holds
    // both halves), half at either end of each item, none at the line's ends. A cluster that
    // starts inside a character (a mark, a vowel sign) stands between the halves; where it
    // shows nothing itself its first glyph is drawn back over its base, past the half between.
    // A spacing of whole pixels is parted on whole pixels, the left part rounded.
    const std::int64_t spacing = std::llround(static_cast<double>(tracking) * unitsPerPixel);
    std::int64_t padLeft = spacing / 2;
    if (spacing % unitsPerPixel == 0) padLeft = roundedAdvance(padLeft);
    const std::int64_t padRight = spacing - padLeft;
    // The caret stops, found once: the spacing goes by them and the characters are them.
    const std::vector<std::size_t> stops = caretStops(line);
    std::vector<bool> stop;
    if (spacing != 0) {
        stop.assign(line.size() + 1, false);
        for (const std::size_t at : stops) stop[at] = true;
    }
    // Per cluster: the pen before its first glyph and after its last, in 1024ths of a pixel.
    struct Cluster {
        std::size_t start = 0;
        std::size_t end = 0;
        std::int64_t left = 0;
        std::int64_t right = 0;
        bool rightToLeft = false;
    };
    std::vector<Cluster> clusters;
    std::int64_t pen = 0;
    std::vector<std::uint32_t> starts;
    std::size_t firstItem = order.size(), lastItem = order.size();
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!items[order[k]].font || glyphs[order[k]].empty()) continue;
        if (firstItem == order.size()) firstItem = k;
        lastItem = k;
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        const TextItem& item = items[order[k]];
        const std::vector<ItemGlyph>& run = glyphs[order[k]];
        if (!item.font) continue;
        const bool rtl = item.rightToLeft();
        // Where each cluster of the item ends in the text: at the next cluster's start.
        starts.clear();
        for (const ItemGlyph& g : run) starts.push_back(g.cluster);
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (std::size_t g = 0; g < run.size(); ++g) {
            const std::uint32_t cluster = run[g].cluster;
            const bool opens = g == 0 || run[g - 1].cluster != cluster;
            const bool closes = g + 1 == run.size() || run[g + 1].cluster != cluster;
            const auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
            const std::size_t end = next != starts.end() ? *next : item.end;
            const bool atStop = spacing != 0 && stop[cluster];
            // Which ends of the cluster, as seen, are inside the item, in the text's order.
            const bool notFirst = cluster > item.start;
            const bool notLast = end < item.end;
            std::int64_t shift = 0;
            if (opens) {
                clusters.push_back({cluster, end, pen, pen, rtl});
                if (g == 0 && k != firstItem) pen += padLeft;
                if (atStop && (rtl ? notLast : notFirst)) pen += padLeft;
                if (spacing != 0 && !stop[cluster] && run[g].advance == 0) {
                    shift = rtl ? padLeft : -padRight;
                }
            }
            shaped.glyphs.push_back(
                {*item.font, run[g].glyph,
                 static_cast<float>(pen + run[g].xOffset + shift) / unitsPerPixel,
                 static_cast<float>(-run[g].yOffset) / unitsPerPixel, cluster});
            pen += run[g].advance;
            if (closes) {
                if (atStop && (rtl ? notFirst : notLast)) pen += padRight;
                if (g + 1 == run.size() && k != lastItem) pen += padRight;
                clusters.back().right = pen;
            }
        }
    }
    shaped.set.clusters.reserve(clusters.size());
    for (const Cluster& k : clusters) {
        shaped.set.clusters.push_back({k.start, k.end, static_cast<float>(k.left) / unitsPerPixel,
                                       static_cast<float>(k.right - k.left) / unitsPerPixel,
                                       k.rightToLeft});
    }
    placeCharacters(stops, shaped.set);
    shaped.set.width = static_cast<float>(pen) / unitsPerPixel;
    return shaped;
}

ShapedLine TextShaper::shape(std::string_view line, LineDirection direction, FontFace face,
                             float pixels, float tracking, bool hyphen) {
    // The face's first font is opened before any other.
    const std::optional<FontFiles::Id> primaryFont = primary(face);
    VisualLine visual = visualLine(line, direction);
    const std::vector<TextItem> items = itemise(line, visual, face);
    const bool apart = std::llround(static_cast<double>(tracking) * unitsPerPixel) != 0;
    std::vector<std::vector<ItemGlyph>> glyphs(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].font) {
            glyphs[i] =
                shapeItem(line, items[i], pixels, apart, hyphen && items[i].end == line.size());
        }
    }
    if (line.find('\t') != std::string_view::npos) {
        advanceTabs(line, glyphs, tabStops(face, pixels));
    }
    const std::vector<std::int32_t> shifts = baselineShifts(items, pixels);
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (ItemGlyph& glyph : glyphs[i]) glyph.yOffset += shifts[i];
    }
    ShapedLine shaped = layOutLine(line, std::move(visual), items, glyphs, tracking);
    if (primaryFont) shaped.extents = files_.extents(*primaryFont, pixels);
    // Each item as tall as its font, and a hex box's with the room the desktop gives it (a pad
    // above and below its frame), raised or lowered with the item; the line as tall as all of
    // them, an empty one as its face's first font.
    SetLine& set = shaped.set;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].font) continue;
        LineExtents extents = lineExtents(*items[i].font, pixels);
        for (const ItemGlyph& glyph : glyphs[i]) {
            if (!isHexBox(glyph.glyph)) continue;
            const HexBox box = hexBox(*items[i].font, static_cast<int>(std::lround(pixels)));
            extents = extents.united({static_cast<float>(box.height + box.pad - box.descent),
                                      static_cast<float>(box.descent + box.pad)});
        }
        const float rise = static_cast<float>(shifts[i]) / unitsPerPixel;
        extents.ascent += rise;
        extents.descent -= rise;
        set.pieces.push_back({items[i].start, items[i].end, extents});
        set.extents = set.pieces.size() == 1 ? extents : set.extents.united(extents);
    }
    if (set.pieces.empty() && primaryFont) set.extents = lineExtents(*primaryFont, pixels);
    return shaped;
}

}  // namespace rf::menus
