/*
 * Builds the stroke font's glyph table from compact text rows on first use, and maps characters to
 * glyphs. A single ASCII byte indexes the table directly after upper-casing. Any other character
 * is upper-cased with ICU, and gets a glyph only when the result starts with a standalone ASCII
 * code point. Layout, width and fitting all count characters with the grapheme walker, so a
 * character without a glyph still takes one advance. sanitize rewrites arbitrary text so that
 * every remaining character has a glyph.
 */
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <memory>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "Logging/AsciiCharacters.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf {
namespace {

// The trailing gap is not part of a text's width. The constant is the float one step closer
// to zero than the float nearest to -1.6, so that n * 5.6 - 1.6 rounds the way the layout
// of every existing screen was measured with.
constexpr float trailingGap = std::bit_cast<float>(0xBFCCCCCCu);  // -1.5999999

// One row per glyph: the character and its strokes, points "x,y" separated by spaces and
// strokes by ";".
struct GlyphSource {
    char character;
    const char* strokes;
};

// The array length is glyphCount, so the rows cannot outnumber it. A character listed twice would
// have its earlier glyph replaced when the table is built.
constexpr std::array<GlyphSource, StrokeTypeface::glyphCount> glyphSources{{
    {' ', ""},
    {'0', "0,1 1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1; 1,1.5 3,4.5"},
    {'1', "1,5 2,6 2,0; 1,0 3,0"},
    {'2', "0,5 1,6 3,6 4,5 4,4 0,1 0,0 4,0"},
    {'3', "0,6 4,6 2,3.5 3,3.5 4,2.5 4,1 3,0 1,0 0,1"},
    {'4', "3,0 3,6 0,2 4,2"},
    {'5', "4,6 0,6 0,3.5 3,3.5 4,2.5 4,1 3,0 0,0"},
    {'6', "4,6 1,6 0,5 0,1 1,0 3,0 4,1 4,2.5 3,3.5 0,3.5"},
    {'7', "0,6 4,6 1.5,0"},
    {'8', "1,3.5 0,4.5 0,5 1,6 3,6 4,5 4,4.5 3,3.5 1,3.5 0,2.5 0,1 1,0 3,0 4,1 4,2.5 3,3.5"},
    {'9', "0,0 3,0 4,1 4,5 3,6 1,6 0,5 0,3.5 1,2.5 4,2.5"},
    {'A', "0,0 0,4 2,6 4,4 4,0; 0,2.5 4,2.5"},
    {'B', "0,0 0,6 3,6 4,5 4,4 3,3.5 0,3.5; 3,3.5 4,2.5 4,1 3,0 0,0"},
    {'C', "4,5 3,6 1,6 0,5 0,1 1,0 3,0 4,1"},
    {'D', "0,0 0,6 3,6 4,5 4,1 3,0 0,0"},
    {'E', "4,6 0,6 0,0 4,0; 0,3 3,3"},
    {'F', "4,6 0,6 0,0; 0,3 3,3"},
    {'G', "4,5 3,6 1,6 0,5 0,1 1,0 3,0 4,1 4,3 2,3"},
    {'H', "0,0 0,6; 4,0 4,6; 0,3 4,3"},
    {'I', "1,6 3,6; 2,6 2,0; 1,0 3,0"},
    {'J', "4,6 4,1 3,0 1,0 0,1"},
    {'K', "0,0 0,6; 4,6 0,2.5; 1.5,3.5 4,0"},
    {'L', "0,6 0,0 4,0"},
    {'M', "0,0 0,6 2,3.5 4,6 4,0"},
    {'N', "0,0 0,6 4,0 4,6"},
    {'O', "0,1 0,5 1,6 3,6 4,5 4,1 3,0 1,0 0,1"},
    {'P', "0,0 0,6 3,6 4,5 4,4 3,3 0,3"},
    {'Q', "0,1 0,5 1,6 3,6 4,5 4,1 3,0 1,0 0,1; 2.5,1.5 4.5,-0.5"},
    {'R', "0,0 0,6 3,6 4,5 4,4 3,3 0,3; 2,3 4,0"},
    {'S', "4,5 3,6 1,6 0,5 0,4 1,3 3,3 4,2 4,1 3,0 1,0 0,1"},
    {'T', "0,6 4,6; 2,6 2,0"},
    {'U', "0,6 0,1 1,0 3,0 4,1 4,6"},
    {'V', "0,6 2,0 4,6"},
    {'W', "0,6 1,0 2,3 3,0 4,6"},
    {'X', "0,0 4,6; 0,6 4,0"},
    {'Y', "0,6 2,3 4,6; 2,3 2,0"},
    {'Z', "0,6 4,6 0,0 4,0"},
    {':', "2,1 2,1.7; 2,3.8 2,4.5"},
    {'-', "1,3 3,3"},
    {'.', "1.5,0 2.5,0"},
    {'!', "2,6 2,2; 2,0 2,0.7"},
    {'/', "0,0 4,6"},
    {'+', "2,1 2,5; 0,3 4,3"},
    {'\'', "2,6 2,4.5"},
    {',', "2,0.7 1.5,-0.5"},
    {'?', "0,5 1,6 3,6 4,5 4,4 2,2.5 2,1.8; 2,0 2,0.7"},
    {'(', "3,6 2,5 2,1 3,0"},
    {')', "1,6 2,5 2,1 1,0"},
    {'&', "4,0 1,3.5 1,5 2,6 3,5 3,4.5 0,1.5 0,1 1,0 2,0 4,2.5"},
}};

// Walks the row once: a space separates points and ';' closes the current stroke. Anything else is
// read as x, a one-character separator, then y. For "1,5 2,6 2,0; 1,0 3,0" this gives two strokes,
// of three and two points. An empty row, as for the space, yields a glyph with no strokes.
StrokeGlyph parseGlyph(const char* source) {
    StrokeGlyph glyph;
    std::vector<Float2> stroke;
    const char* p = source;
    while (*p != '\0') {
        if (*p == ' ') {
            ++p;
        } else if (*p == ';') {
            glyph.strokes.push_back(std::move(stroke));
            stroke.clear();
            ++p;
        } else {
            char* end = nullptr;
            const float x = std::strtof(p, &end);
            const float y = std::strtof(end + 1, &end);  // skips the comma
            stroke.push_back({x, y});
            p = end;
        }
    }
    // The last stroke has no trailing ';', so it is flushed here.
    if (!stroke.empty()) {
        glyph.strokes.push_back(std::move(stroke));
    }
    return glyph;
}

// Every key is an ASCII character, so the table is indexed by the character's code.
struct GlyphTable {
    // Entries for codes without a row stay null, which at() reports as no glyph.
    std::array<std::unique_ptr<StrokeGlyph>, 128> glyphs;

    GlyphTable() {
        for (const GlyphSource& source : glyphSources) {
            glyphs[static_cast<unsigned char>(source.character)] =
                std::make_unique<StrokeGlyph>(parseGlyph(source.strokes));
        }
    }

    const StrokeGlyph* at(char32_t c) const { return c < 128 ? glyphs[c].get() : nullptr; }
};

const GlyphTable& table() {
    static const GlyphTable built;  // one-time, thread-safe initialisation
    return built;
}

// True for code points that attach to the preceding one under the grapheme break rules: extending
// marks, the zero-width joiner and spacing marks. A base followed by one of them therefore does
// not count as a lone character.
bool continuesCharacter(UChar32 c) {
    const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// The glyph of a character outside plain ASCII: upper-case it (root locale) and take the
// first character of the result. Only a lone ASCII code point can have a glyph.
const StrokeGlyph* glyphOfUnicodeCharacter(std::string_view character) {
    // Both buffers are fixed stack arrays, so the lookup does not allocate. A character whose
    // UTF-16 form does not fit is treated as having no glyph.
    constexpr int capacity = 64;
    UChar source[capacity];
    UChar upper[capacity];
    int32_t sourceLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(source, capacity, &sourceLength, character.data(),
                         static_cast<int32_t>(character.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status) || sourceLength > capacity) {
        return nullptr;  // far too long to be one letter
    }
    int32_t upperLength = u_strToUpper(upper, capacity, source, sourceLength, "", &status);
    const UChar* form = upper;
    if (U_FAILURE(status) || upperLength > capacity) {
        return nullptr;
    }
    if (upperLength == 0) {
        form = source;
        upperLength = sourceLength;
    }
    int32_t i = 0;
    UChar32 first = 0;
    // Full case mapping may lengthen the text. The sharp s upper-cases to "SS", whose first letter
    // S is then looked up. An e followed by a combining accent is rejected by the mark check
    // below.
    U16_NEXT(form, i, upperLength, first);
    if (first >= 128) {
        return nullptr;
    }
    if (i < upperLength) {
        UChar32 next = 0;
        U16_NEXT(form, i, upperLength, next);
        if (continuesCharacter(next) || (first == '\r' && next == '\n')) {
            return nullptr;
        }
    }
    return table().at(static_cast<char32_t>(first));
}

// The single-precision 5.6 widened, as the pen advances in double precision.
constexpr double advanceDouble = static_cast<double>(StrokeTypeface::advance);

}  // namespace

const StrokeGlyph* StrokeTypeface::glyph(std::string_view character) {
    // Fast path for a one-byte character, with no ICU call. Lower-case letters map onto their
    // capitals, and ASCII codes without a row give null.
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) {
        return table().at(static_cast<unsigned char>(Ascii::toUpper(character[0])));
    }
    if (character.empty()) {
        return nullptr;
    }
    return glyphOfUnicodeCharacter(character);
}

std::vector<std::vector<ViewPoint>> StrokeTypeface::strokes(std::string_view text, double height) {
    std::vector<std::vector<ViewPoint>> polylines;
    // One glyph unit is height / 6 view units. With height 12, c is 2, so the second character's
    // pen starts at about 11.2.
    const double c = height / 6.0;
    double pen = 0.0;
    text::forEachGrapheme(text, [&](std::string_view character) {
        if (const StrokeGlyph* g = glyph(character)) {
            for (const auto& stroke : g->strokes) {
                if (stroke.size() < 2) {
                    continue;
                }
                auto& polyline = polylines.emplace_back();
                polyline.reserve(stroke.size());
                for (const Float2 p : stroke) {
                    // Glyph y points up from the baseline, so 6 - y flips it into the y-down
                    // space: the cap line lands at 0 and the baseline at height.
                    polyline.push_back(
                        {pen + c * static_cast<double>(p.x), c * (6.0 - static_cast<double>(p.y))});
                }
            }
        }
        pen += c * advanceDouble;
    });
    return polylines;
}

float StrokeTypeface::width(std::size_t characterCount, float height) {
    if (characterCount == 0) {
        return 0.0f;
    }
    // With height 6, one character is about 5.6 - 1.6 = 4 wide, exactly the glyph box, and three
    // characters are 15.2 wide.
    return (height / 6.0f) * (static_cast<float>(characterCount) * advance + trailingGap);
}

double StrokeTypeface::width(std::string_view text, double height) {
    return static_cast<double>(width(text::graphemeCount(text), static_cast<float>(height)));
}

StrokeTypeface::Fitted StrokeTypeface::fitted(std::string_view text, float height, float maxWidth) {
    const std::size_t count = text::graphemeCount(text);
    if (width(count, height) <= maxWidth) {
        return {text, 0};
    }
    // Tries three, then two, then one full stop, keeping the most that fit on their own. Each stop
    // is a character of the same advance, so the width formula counts it like any other.
    int fullStops = 3;
    while (fullStops > 0 && width(static_cast<std::size_t>(fullStops), height) > maxWidth) {
        --fullStops;
    }
    if (fullStops == 0) {
        return {{}, 0};
    }
    std::size_t kept = count;
    // Drops characters from the end until the remaining ones plus the stops fit. A six-character
    // text at height 6 is 32 wide. With maxWidth 30 it keeps 2 characters plus three stops, 26.4
    // wide. If kept reaches 0, only the stops remain.
    do {
        --kept;
    } while (kept > 0 && width(kept + static_cast<std::size_t>(fullStops), height) > maxWidth);
    std::size_t bytes = 0;
    std::size_t seen = 0;
    // Turns the character count back into a byte length over the same grapheme boundaries, so the
    // prefix never splits a multi-byte character.
    text::forEachGrapheme(text, [&](std::string_view character) {
        if (seen < kept) {
            bytes += character.size();
            ++seen;
        }
    });
    return {text.substr(0, bytes), fullStops};
}

std::string StrokeTypeface::fit(std::string_view text, float height, float maxWidth) {
    const Fitted f = fitted(text, height, maxWidth);
    std::string result(f.prefix);
    result.append(static_cast<std::size_t>(f.fullStops), '.');
    return result;
}

std::string StrokeTypeface::sanitize(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // Both lookups write the same status, so a failure in either is caught by the check after the
    // conversion. That check also applies to the ASCII path.
    const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(status);
    std::string upper;
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // ASCII has no marks to fold, is its own normal form, and its upper case is ASCII's:
        // the menus' captions, sanitised on every rebuild, need no conversion.
        upper.assign(text);
        for (char& c : upper) c = Ascii::toUpper(c);
    } else if (U_SUCCESS(status)) {
        const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        const icu::UnicodeString decomposed = decompose->normalize(source, status);
        // Folding diacritics: drop the non-spacing marks that decomposition split off.
        icu::UnicodeString bare;
        // Steps one or two UTF-16 units per code point. With "É" decomposed into E and a combining
        // accent, only the E is appended.
        for (int32_t i = 0; i < decomposed.length();) {
            const UChar32 c = decomposed.char32At(i);
            if (u_charType(c) != U_NON_SPACING_MARK) {
                bare.append(c);
            }
            i += U16_LENGTH(c);
        }
        icu::UnicodeString folded = compose->normalize(bare, status);
        folded.toUpper(icu::Locale::getRoot());
        folded.toUTF8String(upper);
    }
    if (U_FAILURE(status)) {
        // Not expected; never pass undrawable text on.
        return std::string(text::graphemeCount(text), '-');
    }
    std::string result;
    result.reserve(upper.size());
    // Upper-casing can change the character count ("ß" becomes "SS"), so this pass walks the
    // converted text. Any character without a glyph, including invalid bytes, becomes one dash.
    text::forEachGrapheme(upper, [&](std::string_view character) {
        if (glyph(character) != nullptr) {
            result.append(character);
        } else {
            result.push_back('-');
        }
    });
    return result;
}

}  // namespace rf
