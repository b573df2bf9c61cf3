// The system font: each text set as the desktop's text layout sets it (the glyphs Pango
// gives, measured into pango_glyph_runs.tsv on the tests' own font set, and measured at test
// time on the machine's own fonts), the glyph sheet that holds what texts show within its
// bound, and the start-up's share of it. The tests use a font set of their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "App/Menus/Drawing/MenuDrawing.hpp"
#include "App/Menus/Fields/FieldEditor.hpp"
#include "App/Menus/Fields/FieldLayout.hpp"
#include "App/Menus/Fonts/MenuFonts.hpp"
#include "App/Menus/Kit/MenuLayout.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
#include "App/Menus/Screens/MenuSheet.hpp"
#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"
#include "App/Menus/tests/FontTestSupport.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"
#include "App/Menus/tests/PangoGlyphRuns.hpp"

namespace rf::menus {
namespace {

using testing_support::testFonts;

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Every character from `first` to `last`, without separators.
std::string run(char32_t first, char32_t last) {
    std::string out;
    for (char32_t c = first; c <= last; ++c) out += utf8(c);
    return out;
}

// Without a font installed, Dear ImGui's own font draws: 16 bits of glyph index.
// `count` ideographs from `first` on, without separators.
std::string ideographs(char32_t first, std::size_t count) {
    return run(first, first + static_cast<char32_t>(count) - 1);
}

TEST(DrawableText, CharactersBeyondTheGlyphIndexBecomeOneReplacementMarkEach) {
    const std::string mark = "\uFFFD";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Дмитрий 王小明 Ωμέγα", "Дмитрий 王小明 Ωμέγα"},
        {"a\U0001F600b", "a" + mark + "b"},
        // Skin tone, a family joined by zero-width joiners, a flag: one character each.
        {"\U0001F44D\U0001F3FD", mark},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", mark + "!"},
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", mark + mark},
        // A rare ideograph outside the basic plane.
        {"\U00020BB7\u91CE\u5BB6", mark + "\u91CE\u5BB6"},
        // Variation selectors and joiners are invisible: the heart keeps its own glyph.
        {"\u2764\uFE0F x\u200Dy", "\u2764 xy"},
        // A letter and its marks composed where Unicode has one character for them, else left
        // as they are.
        {"Zoe\u0308", "Zo\u00EB"},
        {"\u0418\u0306 e\u0323\u0302", "\u0419 \u1EC7"},
        {"n\u0308 \U0001F600e\u0301", "n\u0308 " + mark + "\u00E9"},
        {"bad \xFF byte", "bad " + mark + " byte"},
        // Right to left: each run reversed where it stands, a letter's points after it,
        // brackets mirrored, digits and Latin as they are.
        {"\u05E9\u05DC\u05D5\u05DD Zo\u00EB", "\u05DD\u05D5\u05DC\u05E9 Zo\u00EB"},
        {"\u05D8\u05B7\u05E0\u05B0\u05E7", "\u05E7\u05E0\u05B0\u05D8\u05B7"},
        {"Ana (\u05D3\u05DF) 12", "Ana (\u05DF\u05D3) 12"},
        {"\u05D0(\u05D1)\u05D2", "\u05D2(\u05D1)\u05D0"},
        {"\u0633\u0644\u0627\u0645", "\u0645\u0627\u0644\u0633"},
    };
    for (const auto& [text, expected] : cases) {
        std::string scratch;
        EXPECT_EQ(drawableText(text, scratch), expected) << text;
    }
    // Drawable text comes back as it is, without a copy.
    const std::string plain = "Zoë Дмитрий 王";
    std::string scratch;
    EXPECT_EQ(drawableText(plain, scratch).data(), plain.data());
}

// The fonts of `catalog` made once for the whole binary, for each desktop language a table
// was measured in.
MenuFonts& tableFonts(const std::shared_ptr<const FontCatalog>& catalog,
                      const std::string& language) {
    static std::map<std::pair<const FontCatalog*, std::string>, std::unique_ptr<MenuFonts>> made;
    auto& fonts = made[{catalog.get(), language}];
    if (!fonts) fonts = std::make_unique<MenuFonts>(MenuFonts::prepare(catalog, language));
    return *fonts;
}

FontFace faceNamed(const std::string& name) {
    if (name == "mono") return FontFace::mono;
    if (name == "bold") return FontFace::bold;
    return FontFace::sans;
}

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// How near a glyph stands to Pango's place for it: both set a line in 1024ths of a pixel from
// HarfBuzz's positions, so they agree to the thousandth of a pixel the table is written in.
constexpr double pangoPlaces = 0.001;

// A line set on the fonts `fonts` has as Pango set it, `expected` (those of its glyphs whose
// clusters stand in the line, from `start` to `shownEnd` in the text): each glyph from the same
// font file, the same glyph of it, standing where Pango put it (half a pixel off, as letter
// spacing of whole pixels parted otherwise puts a glyph, is another place), in the same
// cluster. What Pango set beyond `shownEnd` is the white space a wrapped line ends in, which
// hangs after it and draws nothing there either.
void expectGlyphsAsPangos(MenuFonts& fonts, const ShapedLine& shaped,
                          const std::vector<pango_reference::PangoGlyph>& expected,
                          std::size_t start, std::size_t shownEnd) {
    std::vector<pango_reference::PangoGlyph> shown;
    for (const pango_reference::PangoGlyph& glyph : expected) {
        if (glyph.cluster < shownEnd) {
            shown.push_back(glyph);
        } else {
            EXPECT_EQ(glyph.glyph, invisibleGlyph) << "hanging after the line at " << glyph.cluster;
        }
    }
    ASSERT_EQ(shaped.glyphs.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const pango_reference::PangoGlyph& want = shown[i];
        const ShapedGlyph& got = shaped.glyphs[i];
        SCOPED_TRACE("glyph " + std::to_string(i));
        const FontSource& font = fonts.files().source(got.font);
        EXPECT_EQ(fileName(font.path), want.file);
        EXPECT_EQ(font.index, want.index);
        EXPECT_EQ(got.glyph, want.glyph);
        EXPECT_NEAR(got.x, want.x, pangoPlaces);
        EXPECT_NEAR(got.y, want.y, pangoPlaces);
        EXPECT_EQ(start + got.cluster, want.cluster);
    }
}

// Every text of `table`, set on the fonts of `catalog` as Pango set it on them; a wrapped text
// in the rows a multi-line field wraps it in (each broken where Pango broke its lines and
// ending with the hyphen Pango shows there), each row as Pango set its line.
void expectSetAsPangoSetsIt(const std::shared_ptr<const FontCatalog>& catalog,
                            const pango_reference::PangoGlyphRuns& table) {
    ASSERT_FALSE(table.lines.empty());
    for (const pango_reference::PangoLine& line : table.lines) {
        SCOPED_TRACE(line.name + ": " + line.text);
        MenuFonts& desktop =
            tableFonts(catalog, line.language.empty() ? table.language : line.language);
        if (line.width <= 0) {
            const LineDirection direction = line.direction == "auto" && readsRightToLeft(line.text)
                                                ? LineDirection::rightToLeft
                                                : LineDirection::leftToRight;
            expectGlyphsAsPangos(
                desktop,
                *desktop.shape(faceNamed(line.face), static_cast<float>(line.pixels),
                               static_cast<float>(line.tracking), line.text, direction),
                line.glyphs, 0, line.text.size());
            continue;
        }
        // A multi-line field's text, in its face and size.
        ASSERT_EQ(faceNamed(line.face), FontFace::mono);
        ASSERT_EQ(line.pixels, fieldFontSize);
        ASSERT_EQ(line.tracking, 0);
        ASSERT_EQ(line.direction, "auto");
        const FontTextMeasure measure(desktop);
        const std::vector<FieldRow> rows =
            fieldRows(line.text, true, static_cast<float>(line.width), measure);
        std::vector<std::size_t> starts, pangos;
        for (const FieldRow& row : rows) starts.push_back(row.start);
        for (const pango_reference::PangoLine::Row& row : line.rows) pangos.push_back(row.start);
        ASSERT_EQ(starts, pangos);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            const FieldRow& row = rows[r];
            const auto first = static_cast<std::ptrdiff_t>(line.rows[r].firstGlyph);
            const auto last = static_cast<std::ptrdiff_t>(
                r + 1 < rows.size() ? line.rows[r + 1].firstGlyph : line.glyphs.size());
            const std::vector<pango_reference::PangoGlyph> expected(line.glyphs.begin() + first,
                                                                    line.glyphs.begin() + last);
            const ShapedLine shaped = *desktop.shape(
                FontFace::mono, fieldFontSize, 0,
                std::string_view(line.text).substr(row.start, row.shownEnd - row.start),
                row.rightToLeft ? LineDirection::rightToLeft : LineDirection::leftToRight,
                row.hyphen);
            expectGlyphsAsPangos(desktop, shaped, expected, row.start, row.shownEnd);
        }
    }
}

// The table's texts set on the tests' own fonts, as the table has them.
TEST(TextShaping, EveryTextIsSetAsThePangoLayoutUnderGtkSetsIt) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    expectSetAsPangoSetsIt(testFonts(), pango_reference::pangoGlyphRuns());
}

// The same texts on the machine's own fonts, whatever it has beside the packaged ones, as
// Pango sets them there now.
TEST(TextShaping, EveryTextIsSetAsThePangoLayoutSetsItOnTheDesktopsOwnFonts) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    const pango_reference::PangoNow& now =
        pango_reference::pangoNow(pango_reference::PangoFonts::desktop);
    RF_PANGO_NOW(now);
    expectSetAsPangoSetsIt(testing_support::desktopFonts(), now.table);
}

// A field holding each text of `table` (a field's: read in the direction of its first letter
// that has one, without tracking), on the fonts of `catalog`, places its carets where Pango
// draws them, the second caret where text read the other way would go included: a cluster of
// several characters (a ligature, a conjunct) is shared by its caret stops in equal parts, the
// first where it is read from. A click on a code point drawn alone between two stops lands on
// its nearer edge.
void expectCaretsWherePangoPutsThem(const std::shared_ptr<const FontCatalog>& catalog,
                                    const pango_reference::PangoGlyphRuns& table) {
    MenuFonts& fonts = tableFonts(catalog, table.language);
    const FontTextMeasure measure(fonts);
    std::size_t fields = 0;
    for (const pango_reference::PangoLine& line : table.lines) {
        if (line.carets.empty() || !line.language.empty()) continue;
        ++fields;
        SCOPED_TRACE(line.name + ": " + line.text);
        ASSERT_EQ(line.pixels, fieldFontSize) << "a field's text is measured at its size";
        // Just wide enough: a line read right to left stands at the left edge, as Pango's.
        const LineDirection direction =
            readsRightToLeft(line.text) ? LineDirection::rightToLeft : LineDirection::leftToRight;
        const SetLine set = measure.setLine(line.text, direction, fieldFontSize, FontFace::mono);
        const float width = set.width;
        const FieldPlacement p = placeField(line.text, false, width + fieldCaretRoom, measure);
        // The caret places are Pango's cursor positions, inside a conjunct too. A second caret
        // stands where Pango's weak one stands apart, and GTK draws it there: where two
        // directions meet, and after a character of several code points drawn with others (a
        // conjunct, a vowel sign drawn apart from its letter).
        std::vector<std::size_t> places;
        for (const FieldGlyph& g : p.glyphs) places.push_back(g.start);
        places.push_back(line.text.size());
        std::vector<std::size_t> pangos;
        for (const auto& caret : line.carets) pangos.push_back(caret.offset);
        EXPECT_EQ(places, pangos);
        for (const auto& caret : line.carets) {
            const auto [strong, weak] = p.carets(caret.offset);
            EXPECT_NEAR(strong, caret.strong, 0.5) << "strong caret at " << caret.offset;
            EXPECT_NEAR(weak, caret.weak, 0.5) << "weak caret at " << caret.offset;
        }
        // In a line of one direction each character's box, as the line is set, runs between
        // Pango's carets at its two ends: in a cluster read right to left, the first character
        // stands rightmost.
        const auto caretAt = [&](std::size_t offset) -> std::optional<double> {
            for (const auto& caret : line.carets) {
                if (caret.offset == offset) return caret.strong;
            }
            return std::nullopt;
        };
        const bool oneWay = std::all_of(
            set.characters.begin(), set.characters.end(),
            [&](const LineCharacter& c) { return c.level == set.characters.front().level; });
        for (const LineCharacter& c : set.characters) {
            const bool rightToLeft = c.level % 2 == 1;
            const auto left = caretAt(rightToLeft ? c.end : c.start);
            const auto right = caretAt(rightToLeft ? c.start : c.end);
            if (!oneWay || !left || !right) continue;
            EXPECT_NEAR(c.x, *left, 0.5) << "the box of " << c.start;
            EXPECT_NEAR(c.x + c.width, *right, 0.5) << "the box of " << c.start;
        }
        // A code point drawn alone between two stops; one drawn with others, or before a mark,
        // is found as GTK finds it (the table of gtk_field_reference.py's clicks, "K.").
        const auto isPlace = [&places](std::size_t offset) {
            return std::find(places.begin(), places.end(), offset) != places.end();
        };
        for (const FieldCluster& c : p.clusters) {
            if (c.width <= 0 || c.points.size() != 2 || !isPlace(c.start) || !isPlace(c.end))
                continue;
            // A quarter of the way in from either side.
            const std::size_t left = c.rightToLeft ? c.end : c.start;
            const std::size_t right = c.rightToLeft ? c.start : c.end;
            EXPECT_EQ(p.hit(c.x + c.width / 4, 1), left) << "a click left in " << c.start;
            EXPECT_EQ(p.hit(c.x + c.width * 3 / 4, 1), right) << "a click right in " << c.start;
        }
    }
    EXPECT_GT(fields, 10u);
}

TEST(TextShaping, AFieldsCaretsAndClicksStandWhereThePangoLayoutPutsItsCharacters) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    expectCaretsWherePangoPutsThem(testFonts(), pango_reference::pangoGlyphRuns());
}

TEST(TextShaping, AFieldsCaretsAndClicksStandWherePangoPutsThemOnTheDesktopsOwnFonts) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    const pango_reference::PangoNow& now =
        pango_reference::pangoNow(pango_reference::PangoFonts::desktop);
    RF_PANGO_NOW(now);
    expectCaretsWherePangoPutsThem(testing_support::desktopFonts(), now.table);
}

// A description as wide as the text view each text of `drawn` was drawn in (its "description"
// place), on the fonts of `catalog`, stands its rows where the view's layout stands its lines,
// each as tall as the fonts on it: every row starts at its line's byte, as far down, as tall,
// its baseline as far below its top, its text starting as far across (a row read right to left
// ending a pixel short of the view, at its layout's right edge).
void expectRowsWherePangoStandsThem(const std::shared_ptr<const FontCatalog>& catalog,
                                    const pango_reference::PangoDrawnTexts& drawn) {
    const FontTextMeasure measure(tableFonts(catalog, "c"));
    const auto view = drawn.viewWidths.find("description");
    ASSERT_NE(view, drawn.viewWidths.end());
    std::size_t texts = 0;
    for (const pango_reference::PangoDrawnText& t : drawn.texts) {
        if (t.rows.empty()) continue;
        ++texts;
        SCOPED_TRACE(t.name + ": " + t.text);
        const FieldPlacement p =
            placeField(t.text, true, static_cast<float>(view->second), measure);
        ASSERT_EQ(p.rows.size(), t.rows.size());
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            const pango_reference::PangoLayoutRow& row = t.rows[i];
            EXPECT_EQ(p.rows[i].start, row.start);
            // To the table's ten-thousandth of a pixel: a 1024th apart.
            EXPECT_NEAR(p.rowPlaces[i].top, row.top, 1e-4);
            EXPECT_NEAR(p.rowPlaces[i].height(), row.height, 1e-4);
            EXPECT_NEAR(p.rowPlaces[i].baseline(), row.baseline, 1e-4);
            const auto run = std::find_if(p.runs.begin(), p.runs.end(),
                                          [i](const FieldRun& r) { return r.row == i; });
            if (run != p.runs.end()) {
                EXPECT_NEAR(run->x, row.left, 1e-3) << "across";
            }
        }
    }
    EXPECT_GE(texts, 9u);
}

TEST(FieldRows, ADescriptionsRowsStandWhereATextViewsLayoutStandsItsLines) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    expectRowsWherePangoStandsThem(testFonts(), pango_reference::pangoDrawnTexts());
}

TEST(FieldRows, ADescriptionsRowsStandWhereATextViewsLayoutStandsThemOnTheDesktopsOwnFonts) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    const pango_reference::PangoNow& now =
        pango_reference::pangoNow(pango_reference::PangoFonts::desktop);
    RF_PANGO_NOW(now);
    expectRowsWherePangoStandsThem(testing_support::desktopFonts(), now.drawn);
}

// The same as GTK 3's text view stands them (gtk_field_reference.py's rows suite, "R."): each
// display line where a click finds it (from its top down to its bottom) and its baseline, a
// line exactly as wide as the view broken (the view keeps a pixel for the caret), a character
// no font has in its box as tall as Pango makes it; and at every place the caret as GTK draws
// it: as tall as the character it stands before, at a row's end the one before it.
TEST(FieldRows, ADescriptionsRowsCaretsAndClicksStandWhereAGtkTextViewStandsThem) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    const FontTextMeasure measure(tableFonts(testFonts(), "c"));
    const std::vector<gtk_reference::GtkRows> measured = gtk_reference::gtkFieldReference().rows;
    ASSERT_GE(measured.size(), 8u);
    for (const gtk_reference::GtkRows& view : measured) {
        SCOPED_TRACE(view.id + ": " + view.text);
        const FieldPlacement p =
            placeField(view.text, true, static_cast<float>(view.width), measure);
        ASSERT_EQ(p.rows.size(), view.rows.size());
        for (std::size_t i = 0; i < view.rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            const gtk_reference::GtkRows::Row& row = view.rows[i];
            const double bottom = row.top + row.height;
            EXPECT_EQ(p.rows[i].start, testing_support::byteOfCodePoint(view.text, row.start));
            // To the table's ten-thousandth of a pixel: a 1024th apart.
            EXPECT_NEAR(p.rowPlaces[i].top, row.top, 1e-4);
            EXPECT_NEAR(p.rowPlaces[i].top + p.rowPlaces[i].height(), bottom, 1e-4);
            EXPECT_NEAR(p.rowPlaces[i].baseline(), row.baseline, 1e-4);
            // A click at the row's left end on the first and the last pixel row GTK finds it at:
            // those at or below its top, above the next row's first (to the table's
            // ten-thousandth).
            const auto pixelRow = [](double y) { return static_cast<float>(std::ceil(y - 1e-4)); };
            const float last = i + 1 < view.rows.size() ? pixelRow(view.rows[i + 1].top) - 1
                                                        : pixelRow(bottom) - 1;
            EXPECT_EQ(p.rowOf(p.hit(1, pixelRow(row.top))), i);
            EXPECT_EQ(p.rowOf(p.hit(1, last)), i);
        }
        ASSERT_EQ(view.caretBoxes.size(), p.points.size());
        for (std::size_t offset = 0; offset < p.points.size(); ++offset) {
            const auto [top, height] = view.caretBoxes[offset];
            EXPECT_EQ(p.caretSpan(p.points[offset]),
                      std::pair(static_cast<float>(top), static_cast<float>(height)))
                << "the caret at " << offset;
        }
    }
}

// Across, the carets GTK 3's text view draws at every place of a description (the rows
// suite's ".view_carets"): Pango's strong caret, and a second one only where its weak caret
// stands apart, where two directions meet and inside or after a character drawn with others;
// where the two stand together ("Tell| us", before a space), one. A paragraph read right to
// left stands at the right edge of the view's layout, a pixel short of the view, on every row;
// a tab reaches to the next tab stop from its row's start.
TEST(FieldRows, ADescriptionsCaretsAreDrawnAcrossWhereAGtkTextViewDrawsThem) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    const FontTextMeasure measure(tableFonts(testFonts(), "c"));
    std::size_t texts = 0;
    for (const gtk_reference::GtkRows& view : gtk_reference::gtkFieldReference().rows) {
        if (view.carets.empty()) continue;
        ++texts;
        SCOPED_TRACE(view.id + ": " + view.text);
        const FieldPlacement p =
            placeField(view.text, true, static_cast<float>(view.width), measure);
        ASSERT_EQ(view.carets.size(), p.points.size());
        for (const gtk_reference::GtkCarets::Caret& caret : view.carets) {
            const FieldPlacement::ShownCarets shown =
                p.shownCarets(testing_support::byteOfCodePoint(view.text, caret.offset));
            EXPECT_NEAR(shown.strong, caret.strong, 0.5) << "the caret at " << caret.offset;
            if (caret.weak == caret.strong) {
                EXPECT_EQ(shown.weak, std::nullopt) << "a second caret at " << caret.offset;
            } else if (shown.weak) {
                EXPECT_NEAR(*shown.weak, caret.weak, 0.5) << "the second caret at " << caret.offset;
            } else {
                ADD_FAILURE() << "no second caret at " << caret.offset;
            }
        }
    }
    EXPECT_GE(texts, 19u);
}

// End and Home in a description, from a caret a reader put at each place, go where they go in
// GTK 3's text view (the rows suite's ".end_from_each" and ".home_from_each"): Home to the
// row's start; End to the end of its paragraph where the row ends it (after a last space
// before a line break, on an empty row, at the text's end), else one code point back, to stay
// on the row: before the space or the last of two where a line wraps, before the last letter
// of a word broken with a hyphen or after a soft hyphen, inside a letter with its mark.
TEST(FieldRows, EndAndHomeInADescriptionGoWhereAGtkTextViewTakesThem) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    const FontTextMeasure measure(tableFonts(testFonts(), "c"));
    const gtk_reference::GtkFieldReference table = gtk_reference::gtkFieldReference();
    std::size_t texts = 0;
    for (const gtk_reference::GtkRows& view : table.rows) {
        const std::string name = view.id.substr(0, view.id.rfind('.'));
        for (const char* key : {".end_from_each", ".home_from_each"}) {
            const auto row =
                std::find_if(table.keys.begin(), table.keys.end(),
                             [&](const gtk_reference::GtkKeys& k) { return k.id == name + key; });
            if (row == table.keys.end()) continue;
            ++texts;
            SCOPED_TRACE(row->described());
            FieldEditor editor(view.text, true);
            editor.place(placeField(view.text, true, static_cast<float>(view.width), measure));
            for (const gtk_reference::GtkStep& step : row->steps) {
                if (step.key.starts_with("reader-caret@")) {
                    const std::size_t at = testing_support::byteOfCodePoint(
                        view.text, gtk_reference::detail::number(step.key.substr(13)));
                    editor.putSelection({at, at});
                } else {
                    editor.move(step.key == "End" ? FieldMove::end : FieldMove::home, false);
                }
                const std::size_t expected =
                    testing_support::byteOfCodePoint(view.text, step.after.caret);
                EXPECT_EQ(editor.selection(), (FieldSelection{expected, expected})) << step.key;
            }
        }
    }
    EXPECT_GE(texts, 38u);
}

// Where the description holds one of GTK's texts, as wide as GTK's text view (its padding
// around that), it is as tall as GTK's view grows in a scrolled window from 3 lines of its
// font to 6, a line being an empty row; and Ctrl+End from its start and then Ctrl+Home scroll
// it no further than the caret's box takes, as GTK's view scrolls.
TEST(FieldRows, TheDescriptionGrowsAndScrollsAsAGtkTextViewInAScrolledWindow) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    const FontTextMeasure measure(tableFonts(testFonts(), "c"));
    for (const gtk_reference::GtkRows& view : gtk_reference::gtkFieldReference().rows) {
        SCOPED_TRACE(view.id + ": " + view.text);
        EXPECT_EQ(fieldLineHeight(measure), static_cast<float>(view.line));
        testing_support::MenuHarness h;
        h.menus = std::make_unique<MenuController>(*h.app, measure);
        h.refresh();
        std::string text = view.text;
        h.menus->setSheetMaker([&](AppModel&, std::function<void()>) {
            class Sheet final : public MenuSheet {
            public:
                Sheet(std::string& text, float width) : text_(text), width_(width) {}
                std::vector<Layer> layers() override {
                    Node field = wireTextField("rows", "Rows", text_,
                                               [this](std::string t) { text_ = std::move(t); });
                    field.multiline = true;
                    field.limit = {};
                    field.fixedWidth = width_ + field.padding.horizontal();
                    return {{"sheet", vstack(12, Align::leading, {field}), 400, 0}};
                }
                bool back() override { return false; }
                bool needsUpdate() const override { return false; }

            private:
                std::string& text_;
                float width_;
            };
            return std::make_unique<Sheet>(text, static_cast<float>(view.width));
        });
        h.menus->state().showsServices = true;
        h.refresh();
        const Node* field = h.menus->control("rows");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->frame.height - field->padding.vertical(),
                  static_cast<float>(view.scrolled));
        ASSERT_TRUE(h.click("rows"));
        h.menus->key(MenuKey::home, testing_support::withCtrl);
        h.menus->key(MenuKey::end, testing_support::withCtrl);
        EXPECT_EQ(h.menus->fields().look("rows")->scrollY, view.scrollEnd) << "Ctrl+End";
        h.menus->key(MenuKey::home, testing_support::withCtrl);
        EXPECT_EQ(h.menus->fields().look("rows")->scrollY, view.scrollStart) << "Ctrl+Home";
        // A reader finds each character as tall as GTK's view gives it (its caret's box), as far
        // down in the view's text.
        const ScreenGeometry& geometry = h.layerOf("rows")->geometry;
        const std::vector<Rect> frames = h.menus->fields().characterFrames("rows");
        ASSERT_EQ(frames.size() + 1, view.caretBoxes.size());
        const Node* shown = h.menus->control("rows");
        ASSERT_NE(shown, nullptr);
        const float textTop =
            shown->frame.y + shown->padding.top - static_cast<float>(view.scrollStart);
        for (std::size_t offset = 0; offset < frames.size(); ++offset) {
            const float top = geometry.fromWindowY(frames[offset].y) - textTop;
            const float height = frames[offset].height / geometry.scale;
            EXPECT_EQ(std::pair(std::floor(top + 1e-3f), std::floor(height + 1e-3f)),
                      std::pair(static_cast<float>(view.caretBoxes[offset].first),
                                static_cast<float>(view.caretBoxes[offset].second)))
                << "the character at " << offset;
        }
    }
}

// What the tests read as Pango's is what Pango sets and draws now on the tests' own fonts: a
// text added to the tool, or another Pango, is measured again (the test leaves the new
// measurements beside the binary, in pango-measured/, to copy over the kept ones).
TEST(PangoReference, TheKeptMeasurementsAreWhatPangoMeasuresNowOnTheTestsOwnFonts) {
    RF_NEED_PACKAGED_FONTS(tableFonts(testFonts(), "c").loaded());
    const pango_reference::PangoNow& now =
        pango_reference::pangoNow(pango_reference::PangoFonts::tests);
    RF_PANGO_NOW(now);
    // A picture by its pixels, which another zlib may pack otherwise.
    const auto contents = [](const std::filesystem::path& p) {
        if (p.extension() == ".png") {
            int w = 0, h = 0, n = 0;
            stbi_uc* pixels = stbi_load(p.c_str(), &w, &h, &n, 4);
            if (pixels == nullptr) return std::string();
            std::string out = std::to_string(w) + "x" + std::to_string(h) + ":" +
                              std::string(reinterpret_cast<const char*>(pixels),
                                          static_cast<std::size_t>(w) * h * 4);
            stbi_image_free(pixels);
            return out;
        }
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto same = [&](const std::filesystem::path& a, const std::filesystem::path& b) {
        return contents(a) == contents(b);
    };
    const std::filesystem::path kept = std::filesystem::path(RF_PANGO_GLYPH_RUNS).parent_path();
    const std::filesystem::path fresh = std::filesystem::current_path() / "pango-measured";
    for (const auto& [made, keptName] : {std::pair{"table.tsv", "pango_glyph_runs.tsv"},
                                         std::pair{"drawn.tsv", "pango_drawn_texts.tsv"},
                                         std::pair{"drawn.png", "pango_drawn_texts.png"}}) {
        if (same(now.folder / made, kept / keptName)) continue;
        std::filesystem::create_directories(fresh);
        std::filesystem::copy_file(now.folder / made, fresh / keptName,
                                   std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << keptName << " is not what Pango measures now: cp " << (fresh / keptName)
                      << " " << (kept / keptName);
    }
}

// A shaper of its own over the named font files alone (`NamedFonts`), whatever else is
// installed.
struct NamedShaper {
    explicit NamedShaper(std::vector<std::string> names)
        : catalog(std::make_shared<testing_support::NamedFonts>(std::move(names))),
          shaper(catalog, files, "c") {}
    std::shared_ptr<testing_support::NamedFonts> catalog;
    FontFiles files;
    TextShaper shaper;
};

// Spaces and digits between two fonts take the font and item the desktop's text layout gives
// them: a space that ends a piece goes over to the next font only where that font falls back
// less (stands before it in the list), so a space after digits stays in their font; a space
// never leaves its script's run. The fonts are two named files, whatever else is installed;
// Pango set the texts on those files so (the items' starts, and the line's width).
TEST(TextItems, ASpaceBetweenTwoFontsGoesWithTheOneThatFallsBackLess) {
    NamedShaper fonts(
        std::vector<std::string>{"DejaVuSansMono.ttf", "NotoSansDevanagari-Regular.ttf"});
    RF_NEED_PACKAGED_FONTS(fonts.catalog->complete());
    FontFiles& files = fonts.files;
    TextShaper& shaper = fonts.shaper;
    const std::string mono = "DejaVuSansMono.ttf";
    const std::string devanagari = "NotoSansDevanagari-Regular.ttf";
    const struct {
        const char* why;
        std::string text;
        std::vector<std::pair<std::size_t, std::string>> items;
        float width;
    } rows[] = {
        {"each space beside the digits goes with them",
         "\u0915\u0940\u092E\u0924 250 \u0930\u0941\u092A\u092F\u0947",
         {{0, devanagari}, {12, mono}, {17, devanagari}},
         95},
        {"a space after the digits stays with them",
         "250 \u0915\u0940\u092E\u0924",
         {{0, mono}, {4, devanagari}},
         63},
        {"a space at the start takes the first font after it",
         " 250 \u0915\u0940\u092E\u0924",
         {{0, mono}, {5, devanagari}},
         71},
        {"spaces before another script stay in their script's run",
         "\u0915\u0940\u092E\u0924  x",
         {{0, devanagari}, {14, mono}},
         47},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const std::vector<TextItem> items = shaper.itemise(
            row.text, visualLine(row.text, LineDirection::leftToRight), FontFace::mono);
        std::vector<std::pair<std::size_t, std::string>> got;
        for (const TextItem& item : items) {
            ASSERT_TRUE(item.font);
            got.emplace_back(item.start, fileName(files.source(*item.font).path));
        }
        EXPECT_EQ(got, row.items);
        EXPECT_EQ(shaper.shape(row.text, LineDirection::leftToRight, FontFace::mono, 14).set.width,
                  row.width);
    }
}

// A character no font has is its code point's hex box, as wide as Pango makes it for the font
// and size (two rows of small digits, or one where two would be too small to read), and the
// box is the character's box a caret and a reader are given. The fonts are DejaVu's alone, so
// no font has the characters whatever else is installed.
TEST(TextItems, ACharacterNoFontHasIsItsHexBox) {
    NamedShaper fonts(std::vector<std::string>{"DejaVuSans.ttf", "DejaVuSansMono.ttf",
                                               "DejaVuSans-Bold.ttf", "DejaVuSansMono-Bold.ttf"});
    RF_NEED_PACKAGED_FONTS(fonts.catalog->complete());
    TextShaper& shaper = fonts.shaper;
    const struct {
        FontFace face;
        float pixels;
        std::string text;
        char32_t code;
        float advance;
    } rows[] = {
        {FontFace::mono, 14, "\U0002A6A5", 0x2A6A5, 23},
        {FontFace::mono, 14, "\u0378", 0x378, 17},
        {FontFace::sans, 13, "\U00018B00", 0x18B00, 20},
        {FontFace::sans, 13, "\u0378", 0x378, 15},
        {FontFace::sans, 12, "\U00010570", 0x10570, 20},
        {FontFace::sans, 11, "\U0001E290", 0x1E290, 35},
        {FontFace::sans, 11, "\u0378", 0x378, 25},
        {FontFace::bold, 15, "\U0002A6A5", 0x2A6A5, 23},
        {FontFace::bold, 11, "\u0378", 0x378, 25},
        {FontFace::sans, 28, "\U0002A6A5", 0x2A6A5, 32},
        {FontFace::sans, 28, "\u0378", 0x378, 23},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "U+" << std::hex << static_cast<std::uint32_t>(row.code) << std::dec
                     << " at " << row.pixels);
        const ShapedLine line =
            shaper.shape("a" + row.text + "b", LineDirection::leftToRight, row.face, row.pixels);
        ASSERT_EQ(line.glyphs.size(), 3u);
        EXPECT_EQ(line.glyphs[1].glyph, hexBoxGlyph | static_cast<std::uint32_t>(row.code));
        EXPECT_EQ(line.glyphs[2].x - line.glyphs[1].x, row.advance);
        ASSERT_EQ(line.set.characters.size(), 3u);
        EXPECT_EQ(line.set.characters[1].width, row.advance);
    }
}

// A line that ends inside a word shows a hyphen after its last character, in that character's
// font and cluster, as Pango's layout does: "Supercalifr" and its hyphen are 96 pixels wide in
// DejaVu Sans Mono at 14, the last character's box takes the hyphen in, and the text's
// characters stay as they are.
TEST(TextItems, ALineEndingInsideAWordShowsAHyphenInItsLastCharactersFont) {
    NamedShaper fonts(std::vector<std::string>{"DejaVuSansMono.ttf"});
    RF_NEED_PACKAGED_FONTS(fonts.catalog->complete());
    TextShaper& shaper = fonts.shaper;
    const ShapedLine plain =
        shaper.shape("Supercalifr", LineDirection::leftToRight, FontFace::mono, 14);
    const ShapedLine line =
        shaper.shape("Supercalifr", LineDirection::leftToRight, FontFace::mono, 14, 0, true);
    ASSERT_EQ(line.glyphs.size(), plain.glyphs.size() + 1);
    EXPECT_EQ(line.glyphs.back().cluster, 10u);
    EXPECT_EQ(line.glyphs.back().x, 88);
    EXPECT_EQ(line.set.width, 96);
    ASSERT_EQ(line.set.characters.size(), 11u);
    EXPECT_EQ(line.set.characters.back().width, 16);
}

// Each item is shaped with the line around it and its marks stand where their font puts them,
// as Pango sets the same texts on the same files (glyphs, x and y from its layout): the beh of
// Urdu "بہت", drawn from another font than the heh goal after it, takes its initial form and the
// teh its final one; the Khmer subscript under "ខ្ញុំ" stands four pixels below the baseline.
TEST(TextItems, EachItemIsShapedWithTheLineAroundItAndItsMarksWhereTheFontPutsThem) {
    struct Glyph {
        std::string file;
        std::uint32_t glyph;
        float x;
        float y;
        std::uint32_t cluster;
    };
    const std::string mono = "DejaVuSansMono.ttf";
    const std::string kufi = "NotoKufiArabic-Regular.ttf";
    const std::string khmer = "NotoSansKhmer-Regular.ttf";
    const struct {
        std::vector<std::string> fonts;
        std::string text;
        LineDirection direction;
        std::vector<Glyph> glyphs;
    } rows[] = {
        {{mono, kufi},
         "\u0628\u06C1\u062A",
         LineDirection::rightToLeft,
         {{mono, 3153, 0, 0, 4}, {kufi, 431, 8, 0, 2}, {mono, 3148, 16, 0, 0}}},
        {{mono, khmer},
         "\u1781\u17D2\u1789\u17BB\u17C6",
         LineDirection::leftToRight,
         {{khmer, 26, 0, 0, 0},
          {khmer, 170, 8.944f, 0.364f, 3},
          {khmer, 91, 8.847f, 3.948f, 9},
          {khmer, 113, 8.721f, 0.406f, 12}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        NamedShaper fonts(row.fonts);
        RF_NEED_PACKAGED_FONTS(fonts.catalog->complete());
        FontFiles& files = fonts.files;
        TextShaper& shaper = fonts.shaper;
        const ShapedLine line = shaper.shape(row.text, row.direction, FontFace::mono, 14);
        ASSERT_EQ(line.glyphs.size(), row.glyphs.size());
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fileName(files.source(line.glyphs[i].font).path), row.glyphs[i].file);
            EXPECT_EQ(line.glyphs[i].glyph, row.glyphs[i].glyph);
            EXPECT_NEAR(line.glyphs[i].x, row.glyphs[i].x, 0.01);
            EXPECT_NEAR(line.glyphs[i].y, row.glyphs[i].y, 0.01);
            EXPECT_EQ(line.glyphs[i].cluster, row.glyphs[i].cluster);
        }
    }
}

// A colour emoji keeps its own colours: FreeType's blue, green, red and alpha read as such,
// and the colour taken back out of its coverage, so an edge half covered is as red as the
// middle, only more transparent. The large red square of Noto Color Emoji, scaled to 28 pixels.
TEST(TextItems, AColourGlyphKeepsItsColoursAtItsEdges) {
    NamedShaper fonts(std::vector<std::string>{"DejaVuSans.ttf", "NotoColorEmoji.ttf"});
    RF_NEED_PACKAGED_FONTS(fonts.catalog->complete());
    FontFiles& files = fonts.files;
    TextShaper& shaper = fonts.shaper;
    const ShapedLine line =
        shaper.shape("\U0001F7E5", LineDirection::leftToRight, FontFace::sans, 28);
    ASSERT_EQ(line.glyphs.size(), 1u);
    const std::optional<GlyphBitmap> square =
        files.rasterise(line.glyphs[0].font, line.glyphs[0].glyph, 28);
    ASSERT_TRUE(square);
    ASSERT_TRUE(square->color);
    const auto channel = [](std::uint32_t pixel, int shift) {
        return static_cast<int>((pixel >> shift) & 0xFF);
    };
    // Its middle.
    const std::uint32_t middle = square->pixels[static_cast<std::size_t>(
        square->height / 2 * square->width + square->width / 2)];
    ASSERT_EQ(channel(middle, 24), 255);
    EXPECT_GT(channel(middle, 0), 180) << "red";
    EXPECT_LT(channel(middle, 16), 90) << "blue";
    int edges = 0;
    for (const std::uint32_t pixel : square->pixels) {
        const int alpha = channel(pixel, 24);
        if (alpha < 40 || alpha > 200) continue;
        ++edges;
        EXPECT_NEAR(channel(pixel, 0), channel(middle, 0), 40) << "alpha " << alpha;
        EXPECT_LT(channel(pixel, 16), 110) << "alpha " << alpha;
    }
    EXPECT_GT(edges, 0);
}

// The language a run of text is set in, which sorts the fonts made for its script first: the
// desktop's own where its alphabet has the run's letters (or where fontconfig knows no alphabet
// of it, as of "c"), else one the script is written in, "xx" for a script of many.
TEST(FontLanguages, ARunIsSetInTheDesktopsLanguageWhereItsAlphabetHasTheRunsLetters) {
    const FontconfigCatalog catalog;
    const struct {
        const char* desktop;
        char32_t sample;
        const char* expected;
    } rows[] = {
        {"c", U'\u0E20', "c"},         {"en", U'a', "en"},
        {"en", U'\u0E20', "th"},       {"en-us", U'\u0E20', "th"},
        {"pt-br", U'\u00E7', "pt-br"}, {"de", U'\u0414', "ru"},
        {"ja", U'\u4E2D', "ja"},       {"en", U'\u4E2D', "xx"},
        {"en", U'\u0928', "hi"},       {"he", U'\u05E9', "he"},
        {"en", U'\u0633', "ar"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(catalog.languageFor(row.desktop, row.sample), row.expected)
            << row.desktop << " U+" << std::hex << static_cast<std::uint32_t>(row.sample);
    }
}

// The desktop's language as GTK's text layout takes it from the environment.
TEST(FontLanguages, TheDesktopsLanguageComesFromTheLocaleAsTheTextLayoutTakesIt) {
    const struct {
        const char* all;
        const char* ctype;
        const char* lang;
        const char* expected;
    } rows[] = {
        {nullptr, nullptr, nullptr, "c"},
        {nullptr, nullptr, "C.UTF-8", "c"},
        {nullptr, nullptr, "pt_BR.UTF-8", "pt-br"},
        {nullptr, "th_TH.UTF-8", "pt_BR.UTF-8", "th-th"},
        {"ja_JP.eucJP@mod", "th_TH.UTF-8", "pt_BR.UTF-8", "ja-jp"},
        {"", "", "sr_RS@latin", "sr-rs"},
    };
    const auto set = [](const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    std::array<std::optional<std::string>, 3> kept;
    const std::array<const char*, 3> names{"LC_ALL", "LC_CTYPE", "LANG"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (const char* value = std::getenv(names[i])) kept[i] = value;
    }
    for (const auto& row : rows) {
        set("LC_ALL", row.all);
        set("LC_CTYPE", row.ctype);
        set("LANG", row.lang);
        EXPECT_EQ(desktopLanguage(), row.expected);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        set(names[i], kept[i] ? kept[i]->c_str() : nullptr);
}

// What start-up prepares on its worker thread while the main thread may already use Dear
// ImGui: the prepared fonts are made without a single Dear ImGui allocation, and no context
// is made or switched.
TEST(MenuFontsPrepared, AreMadeWithoutDearImGui) {
    static std::atomic<int> allocations{0};
    ImGuiMemAllocFunc alloc = nullptr;
    ImGuiMemFreeFunc free = nullptr;
    void* data = nullptr;
    ImGui::GetAllocatorFunctions(&alloc, &free, &data);
    struct Original {
        ImGuiMemAllocFunc alloc;
        void* data;
    };
    static Original original;
    original = {alloc, data};
    ImGui::SetAllocatorFunctions(
        [](std::size_t size, void*) {
            ++allocations;
            return original.alloc(size, original.data);
        },
        free, data);
    ImGuiContext* context = ImGui::CreateContext();
    allocations = 0;
    MenuFonts::Prepared made = MenuFonts::prepare(testFonts());
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(ImGui::GetCurrentContext(), context);
    ImGui::DestroyContext(context);
    ImGui::SetAllocatorFunctions(alloc, free, data);
    RF_NEED_PACKAGED_FONTS(made.loaded);
    // The menus' Latin glyphs are in the sheet already, to go to its texture in one copy.
    EXPECT_GT(made.atlas->glyphs(), 3u * 95u);
    EXPECT_EQ(made.atlas->takeUpdates().size(), 1u);
}

class MenuFontSheet : public ::testing::Test {
protected:
    void SetUp() override { RF_NEED_PACKAGED_FONTS(fonts.loaded()); }

    // Shows `texts` in one frame: every glyph of each placed in the sheet.
    void frame(const std::vector<std::pair<FontFace, std::string>>& texts, float pixels = 13) {
        fonts.beginFrame();
        for (const auto& [face, text] : texts) {
            for (const ShapedGlyph& g : fonts.shape(face, pixels, 0, text)->glyphs) {
                fonts.place(g, static_cast<int>(pixels));
            }
        }
    }
    // Whether the sheet holds every glyph of `text` but its spaces', which have no ink.
    bool holds(FontFace face, const std::string& text, float pixels = 13) {
        const ShapedLine line = *fonts.shape(face, pixels, 0, text);
        return std::all_of(line.glyphs.begin(), line.glyphs.end(), [&](const ShapedGlyph& g) {
            return text[g.cluster] == ' ' ||
                   fonts.sheet().holds({g.font, g.glyph, static_cast<std::uint16_t>(pixels)});
        });
    }
    float width(FontFace face, float pixels, std::string_view text, float tracking = 0) {
        return fonts.shape(face, pixels, tracking, text)->set.width;
    }

    MenuFonts fonts{MenuFonts::prepare(testFonts(), "c")};
};

// Bold text takes the room its bold face draws, so what is set after it (a section's rule)
// keeps its distance from the last letter.
TEST_F(MenuFontSheet, BoldTextIsLaidOutInItsBoldFace) {
    const std::string text = "Diagnostics";
    ASSERT_GT(width(FontFace::bold, 11, text), width(FontFace::sans, 11, text));
    const FontTextMeasure measure(fonts);
    Node regular = menuLabel(text, 11, {1, 1, 1, 1});
    Node bold = regular;
    bold.bold = true;
    layOut(regular, 0, 0, 1000, measure);
    layOut(bold, 0, 0, 1000, measure);
    EXPECT_GT(bold.frame.width, regular.frame.width);
}

TEST_F(MenuFontSheet, HoldsTheGlyphsTextsShowAndNoOthers) {
    // Latin at the menus' sizes is there from the start, anything else once shown.
    EXPECT_TRUE(holds(FontFace::sans, "Zoe Ann"));
    EXPECT_FALSE(holds(FontFace::mono, "\u0414\u043C\u0438\u0442\u0440\u0438\u0439"));
    const std::size_t before = fonts.sheet().glyphs();
    frame({{FontFace::mono,
            "\u0414\u043C\u0438\u0442\u0440\u0438\u0439 \u738B\u5C0F\u660E \U0001F600"}});
    EXPECT_TRUE(holds(FontFace::mono,
                      "\u0414\u043C\u0438\u0442\u0440\u0438\u0439 \u738B\u5C0F\u660E \U0001F600"));
    // The sheet keeps glyphs by font and size, whichever face showed them.
    EXPECT_TRUE(holds(FontFace::sans, "\u738B"));
    EXPECT_FALSE(holds(FontFace::mono, "\u738B", 20));
    // Seven letters (\u0438 twice), three ideographs and an emoji; the space has no ink.
    EXPECT_EQ(fonts.sheet().glyphs(), before + 6 + 3 + 1);
    // Shown again: nothing new, and nothing to copy into the texture.
    fonts.takeSheetUpdates();
    frame({{FontFace::mono,
            "\u0414\u043C\u0438\u0442\u0440\u0438\u0439 \u738B\u5C0F\u660E \U0001F600"}});
    EXPECT_EQ(fonts.sheet().glyphs(), before + 10);
    EXPECT_TRUE(fonts.takeSheetUpdates().empty());
}

TEST_F(MenuFontSheet, AnEmojiComesInItsOwnColours) {
    const ShapedLine line = *fonts.shape(FontFace::sans, 13, 0, "\U0001F600");
    ASSERT_EQ(line.glyphs.size(), 1u);
    fonts.beginFrame();
    const std::optional<AtlasGlyph> emoji = fonts.place(line.glyphs[0], 13);
    ASSERT_TRUE(emoji);
    EXPECT_TRUE(emoji->color);
    // As large as the em it is set at, not its font's own bitmap size.
    EXPECT_NEAR(emoji->height, 13, 3);
    const std::optional<AtlasGlyph> letter =
        fonts.place(fonts.shape(FontFace::sans, 13, 0, "a")->glyphs[0], 13);
    ASSERT_TRUE(letter);
    EXPECT_FALSE(letter->color);
}

TEST_F(MenuFontSheet, TrackingGoesBetweenCharactersNotBetweenALetterAndItsMark) {
    EXPECT_FLOAT_EQ(width(FontFace::sans, 14, "n\u0308a", 2),
                    width(FontFace::sans, 14, "n\u0308a") + 2);
    EXPECT_FLOAT_EQ(width(FontFace::sans, 14, "abc", 2), width(FontFace::sans, 14, "abc") + 4);
}

TEST_F(MenuFontSheet, KeepsEachLineItSetsAndSetsItOnce) {
    const auto first = fonts.shape(FontFace::mono, 14, 0, "Ann");
    const auto again = fonts.shape(FontFace::mono, 14, 0, "Ann");
    EXPECT_EQ(first, again);
    // Each of face, em, tracking and direction sets it anew.
    EXPECT_NE(fonts.shape(FontFace::sans, 14, 0, "Ann"), first);
    EXPECT_NE(fonts.shape(FontFace::mono, 13, 0, "Ann"), first);
    EXPECT_NE(fonts.shape(FontFace::mono, 14, 1, "Ann"), first);
    EXPECT_NE(fonts.shape(FontFace::mono, 14, 0, "Ann", LineDirection::rightToLeft), first);
}

TEST_F(MenuFontSheet, KeepsAtMostItsLimitOfLinesTheOnesUsedLately) {
    const ShapedLine* name = fonts.shape(FontFace::mono, 14, 0, "Ann").get();
    for (std::size_t i = 0; i < 2 * MenuFonts::shapedLineLimit; ++i) {
        fonts.shape(FontFace::sans, 12, 0, std::to_string(i));
        // The name shows frame after frame, among texts that come and go.
        if (i % 64 == 0) name = fonts.shape(FontFace::mono, 14, 0, "Ann").get();
        ASSERT_LE(fonts.keptLines(), MenuFonts::shapedLineLimit);
    }
    EXPECT_EQ(fonts.shape(FontFace::mono, 14, 0, "Ann").get(), name);
    EXPECT_GT(fonts.keptLines(), MenuFonts::shapedLineLimit / 4);
}

// However long the lines, the text kept stays within its bound, the lines used lately among
// it: a word of thousands of letters, a letter longer each time it shows, beside a name that
// shows all along.
TEST_F(MenuFontSheet, KeepsAtMostItsBoundOfTextTheLinesUsedLately) {
    const ShapedLine* name = fonts.shape(FontFace::mono, 14, 0, "Ann").get();
    std::string word(2000, 'w');
    for (std::size_t i = 0; i < 2 * MenuFonts::shapedTextLimit / word.size(); ++i) {
        word += static_cast<char>('a' + i % 26);
        fonts.shape(FontFace::sans, 12, 0, word);
        if (i % 8 == 0) name = fonts.shape(FontFace::mono, 14, 0, "Ann").get();
        ASSERT_LE(fonts.keptText(), MenuFonts::shapedTextLimit);
    }
    EXPECT_EQ(fonts.shape(FontFace::mono, 14, 0, "Ann").get(), name);
    EXPECT_GT(fonts.keptText(), MenuFonts::shapedTextLimit / 4);
}

// A screen standing still sets no text, frame after frame: every line its layout measures and
// its drawing draws is kept, a description's lines and each of the pieces they wrap at among
// them, however many.
TEST(MenuFontsKeeping, AScreenStandingStillSetsNoText) {
    testing_support::MenuHarness h;
    MenuOverlay overlay(*h.app, MenuFonts::prepare(testFonts(), "c"));
    RF_NEED_PACKAGED_FONTS(overlay.fonts().loaded());
    MenuController& menus = overlay.controller();
    // All a description takes of a text whose every character is a place its lines may break,
    // so that they wrap a character at a time: 4000 distinct ideographs.
    menus.setSheetMaker([](AppModel&, std::function<void()>) {
        return std::make_unique<testing_support::DescriptionSheet>(ideographs(0x4E00, 4000));
    });
    const ViewSize size{1280, 800};
    double now = h.now;
    overlay.update(size, now);
    ASSERT_TRUE(menus.perform("settings.services"));
    const auto frame = [&] {
        now += 1.0 / 60;
        overlay.update(size, now);
        overlay.buildDrawData(size, 1);
    };
    frame();
    ASSERT_NE(menus.sheet(), nullptr);
    const std::uint64_t set = overlay.fonts().linesSet();
    for (int still = 0; still < 3; ++still) frame();
    EXPECT_EQ(overlay.fonts().linesSet(), set);
}

// A line the caller holds stays whole after the keeping lets it go: the texts that showed
// since made room for themselves, and the line is set anew when it shows again.
TEST_F(MenuFontSheet, ALineHeldLivesOnAfterTheKeepingLetItGo) {
    const std::shared_ptr<const ShapedLine> held = fonts.shape(FontFace::mono, 14, 0, "Ann Lee");
    const float width = held->set.width;
    for (std::size_t i = 0; i < 2 * MenuFonts::shapedLineLimit; ++i) {
        fonts.shape(FontFace::sans, 12, 0, std::to_string(i));
    }
    const std::shared_ptr<const ShapedLine> again = fonts.shape(FontFace::mono, 14, 0, "Ann Lee");
    EXPECT_NE(again, held);
    ASSERT_EQ(held->glyphs.size(), again->glyphs.size());
    EXPECT_EQ(held->set.characters, again->set.characters);
    EXPECT_EQ(held->set.width, width);
}

// A sheet far smaller than the menus', filled by large ideographs: the glyphs shown least
// recently make room, and while every glyph is on screen a new one waits.
class SmallGlyphSheet : public ::testing::Test {
protected:
    void SetUp() override { RF_NEED_PACKAGED_FONTS(fonts.loaded); }
    std::vector<ShapedGlyph> glyphsOf(const std::string& text) {
        return fonts.shaper->shape(text, LineDirection::leftToRight, FontFace::sans, 40).glyphs;
    }
    // One frame showing `text`; how many of its glyphs have a place.
    std::size_t show(const std::string& text) {
        sheet.beginFrame();
        std::size_t placed = 0;
        for (const ShapedGlyph& g : glyphsOf(text)) {
            placed += sheet.place({g.font, g.glyph, 40}, *fonts.files).has_value();
        }
        return placed;
    }
    bool holds(const std::string& text) {
        const auto glyphs = glyphsOf(text);
        return std::all_of(glyphs.begin(), glyphs.end(), [&](const ShapedGlyph& g) {
            return sheet.holds({g.font, g.glyph, 40});
        });
    }

    MenuFonts::Prepared fonts = MenuFonts::prepare(testFonts(), "c");
    // Room for a few shelves of a few ideographs 40 pixels high.
    GlyphAtlas sheet{0, 0, 4 * 44};
};

// Ideographs of the enclosure radical, each as tall as the em.
std::string boxed(std::size_t n) { return ideographs(0x5700 + static_cast<char32_t>(n), 1); }

TEST_F(SmallGlyphSheet, MakesRoomWithTheGlyphsShownLeastRecently) {
    // One new ideograph a frame, the first shown again now and then, until the sheet is full.
    std::size_t n = 0;
    while (sheet.moves() == 0 && n < 100) {
        ASSERT_EQ(show(boxed(n)), 1u) << n;
        if (n % 3 == 2) {
            ASSERT_EQ(show(boxed(0)), 1u);
        }
        ++n;
    }
    ASSERT_EQ(sheet.moves(), 1u) << "the sheet never filled";
    ASSERT_GT(n, 6u);
    // The newest has its place, and so do those shown just before it and the first, shown
    // again lately; the second, shown once long ago, made room.
    EXPECT_TRUE(holds(boxed(n - 1)));
    EXPECT_TRUE(holds(boxed(n - 2)));
    EXPECT_TRUE(holds(boxed(0)));
    EXPECT_FALSE(holds(boxed(1)));
}

TEST_F(SmallGlyphSheet, WhileEveryGlyphIsOnScreenANewOneWaits) {
    // More on screen at once than the sheet holds: those that found room stay, the rest wait,
    // frame after frame, and nothing moves again while they are all on screen.
    std::string screen;
    for (std::size_t i = 0; i < 40; ++i) screen += boxed(i);
    const std::size_t placed = show(screen);
    ASSERT_LT(placed, 40u);
    std::size_t held = 0;
    for (std::size_t i = 0; i < 40; ++i) held += holds(boxed(i));
    EXPECT_EQ(held, placed);
    const std::uint64_t moves = sheet.moves();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(show(screen), placed);
        EXPECT_EQ(sheet.moves(), moves) << "room made while every glyph kept is on screen";
    }
    // The screen changes: the new text gets the room.
    EXPECT_EQ(show(boxed(60) + boxed(61)), 2u);
    EXPECT_TRUE(holds(boxed(60) + boxed(61)));
}

TEST(MenuFontSheetPixels, DrawsShapesFromItsOwnTextureAsDearImGuisOwnAtlasWould) {
    MenuFonts::Prepared made = MenuFonts::prepare(testFonts(), "c");
    RF_NEED_PACKAGED_FONTS(made.loaded);
    // The sheet as its texture holds it after the first copy.
    const int side = made.atlas->size();
    std::vector<std::uint32_t> sheet(
        static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
    for (const SheetUpdate& u : made.atlas->takeUpdates()) {
        for (int y = 0; y < u.height; ++y) {
            std::copy_n(u.pixels.begin() + static_cast<std::ptrdiff_t>(y) * u.width, u.width,
                        sheet.begin() + static_cast<std::ptrdiff_t>(u.y + y) * side + u.x);
        }
    }
    // Dear ImGui's own atlas, built as it builds one.
    ImFontAtlas own;
    own.Flags = ImFontAtlasFlags_NoMouseCursors;
    own.AddFontDefault();
    unsigned char* ownPixels = nullptr;
    int ownWidth = 0, ownHeight = 0;
    own.GetTexDataAsAlpha8(&ownPixels, &ownWidth, &ownHeight);
    const auto ownAlpha = [&](int x, int y) -> int {
        return own.TexPixelsAlpha8[y * own.TexWidth + x];
    };
    const auto sheetAlpha = [&](int x, int y) -> int {
        return static_cast<int>(sheet[static_cast<std::size_t>(y * side + x)] >> 24);
    };
    // The white pixel is white in both.
    EXPECT_EQ(ownAlpha(static_cast<int>(own.TexUvWhitePixel.x * own.TexWidth),
                       static_cast<int>(own.TexUvWhitePixel.y * own.TexHeight)),
              255);
    EXPECT_EQ(sheetAlpha(static_cast<int>(made.whitePixel.x * side),
                         static_cast<int>(made.whitePixel.y * side)),
              255);
    // Each width of line samples the same row of pixels, between the same texels.
    const auto row = [](const ImVec4& uv, int width, int height, auto alpha) {
        const float y = uv.y * static_cast<float>(height);
        const int x0 = static_cast<int>(std::lround(uv.x * static_cast<float>(width)));
        const int x1 = static_cast<int>(std::lround(uv.z * static_cast<float>(width)));
        std::vector<int> pixels;
        for (int x = x0; x < x1; ++x) pixels.push_back(alpha(x, static_cast<int>(y)));
        // Sampled in the middle of the row.
        return std::pair{std::lround((y - std::floor(y)) * 100), pixels};
    };
    for (int n = 0; n <= IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++n) {
        EXPECT_EQ(row(made.lines[static_cast<std::size_t>(n)], side, side, sheetAlpha),
                  row(own.TexUvLines[n], own.TexWidth, own.TexHeight, ownAlpha))
            << "line " << n;
    }
}

}  // namespace
}  // namespace rf::menus
