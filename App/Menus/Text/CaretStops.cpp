#include "App/Menus/Text/CaretStops.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

namespace rf::menus {

namespace {

struct StopPoint {
    UChar32 c = 0;
    std::size_t at = 0;
    std::size_t end = 0;
    int kind = U_GCB_OTHER;
};

// Unicode's grapheme cluster break, with a spacing mark taken from the general category as
// the desktop takes it: every spacing combining mark that does not extend its letter is one,
// and nothing else (so Thai and Lao SARA AM, letters, start a stop).
bool isJoiner(UChar32 c) { return c == 0x200C || c == 0x200D; }

UScriptCode scriptOf(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    return U_FAILURE(status) ? USCRIPT_COMMON : script;
}

// The scripts of India (from Devanagari to Malayalam), where a joiner binds what follows it
// in the script's run.
bool isIndicScript(UScriptCode script) {
    switch (script) {
    case USCRIPT_DEVANAGARI:
    case USCRIPT_BENGALI:
    case USCRIPT_GURMUKHI:
    case USCRIPT_GUJARATI:
    case USCRIPT_ORIYA:
    case USCRIPT_TAMIL:
    case USCRIPT_TELUGU:
    case USCRIPT_KANNADA:
    case USCRIPT_MALAYALAM:
        return true;
    default:
        return false;
    }
}

int kindOf(UChar32 c) {
    const int kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    const bool spacing = u_charType(c) == U_COMBINING_SPACING_MARK;
    if (kind == U_GCB_SPACING_MARK && !spacing) return U_GCB_OTHER;
    if (kind == U_GCB_OTHER && spacing) return U_GCB_SPACING_MARK;
    return kind;
}

bool isControl(int kind) { return kind == U_GCB_CONTROL || kind == U_GCB_CR || kind == U_GCB_LF; }

// Whether a stop ends between points `i - 1` and `i`.
bool stopsBetween(const std::vector<StopPoint>& p, std::size_t i, int regionalBefore) {
    const int a = p[i - 1].kind;
    const int b = p[i].kind;
    if (a == U_GCB_CR && b == U_GCB_LF) return false;
    if (isControl(a) || isControl(b)) return true;
    if (a == U_GCB_L && (b == U_GCB_L || b == U_GCB_V || b == U_GCB_LV || b == U_GCB_LVT))
        return false;
    if ((a == U_GCB_LV || a == U_GCB_V) && (b == U_GCB_V || b == U_GCB_T)) return false;
    if ((a == U_GCB_LVT || a == U_GCB_T) && b == U_GCB_T) return false;
    if (b == U_GCB_EXTEND || b == U_GCB_ZWJ || b == U_GCB_SPACING_MARK) return false;
    if (a == U_GCB_PREPEND) return false;
    // In a run of an Indic script a joiner binds what follows it in the run.
    if (isJoiner(p[i - 1].c)) {
        std::size_t j = i - 1;
        while (j > 0 && isJoiner(p[j - 1].c)) --j;
        const UScriptCode run = j > 0 ? scriptOf(p[j - 1].c) : USCRIPT_COMMON;
        const UScriptCode next = scriptOf(p[i].c);
        if (isIndicScript(run) &&
            (next == run || next == USCRIPT_COMMON || next == USCRIPT_INHERITED)) {
            return false;
        }
    }
    // An emoji, marks, a joiner, and an emoji: one picture.
    if (a == U_GCB_ZWJ && u_hasBinaryProperty(p[i].c, UCHAR_EXTENDED_PICTOGRAPHIC)) {
        std::size_t j = i - 1;
        while (j > 0 && p[j - 1].kind == U_GCB_EXTEND) --j;
        if (j > 0 && u_hasBinaryProperty(p[j - 1].c, UCHAR_EXTENDED_PICTOGRAPHIC)) return false;
    }
    // Flags: regional indicators in pairs.
    if (a == U_GCB_REGIONAL_INDICATOR && b == U_GCB_REGIONAL_INDICATOR)
        return regionalBefore % 2 == 0;
    return true;
}

std::vector<StopPoint> stopPointsOf(std::string_view utf8) {
    std::vector<StopPoint> points;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        const auto at = static_cast<std::size_t>(i);
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        points.push_back({c, at, static_cast<std::size_t>(i), c < 0 ? U_GCB_CONTROL : kindOf(c)});
    }
    return points;
}

// Where Backspace takes the whole cluster, by the letter it is built on: a letter of the
// scripts whose writers delete a letter with its accents, kana, a Hangul syllable, an emoji
// or a flag.
bool takenWhole(UChar32 base) {
    const auto within = [base](UChar32 first, UChar32 last) {
        return base >= first && base <= last;
    };
    return within(0x0000, 0x02AF) || within(0x0370, 0x052F) || within(0x1E00, 0x1FFF) ||
           within(0x3041, 0x30FF) || within(0xAC00, 0xD7A3) ||
           u_hasBinaryProperty(base, UCHAR_EMOJI) ||
           u_hasBinaryProperty(base, UCHAR_REGIONAL_INDICATOR);
}

// An Indic letter with a nukta, or an Arabic letter with a hamza or madda, precomposed, that
// Backspace takes whole; and a vowel sign written in two parts.
bool takenWholeAfter(UChar32 last) {
    const auto within = [last](UChar32 first, UChar32 end) { return last >= first && last <= end; };
    if (within(0x0622, 0x0626) || last == 0x0931 || within(0x0958, 0x095F) ||
        within(0x09DC, 0x09DF) || last == 0x0A33 || last == 0x0A36 || within(0x0A59, 0x0A5E)) {
        return true;
    }
    const int type = u_charType(last);
    if (!within(0x0900, 0x0D7F) || (type != U_COMBINING_SPACING_MARK && type != U_NON_SPACING_MARK))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString parts;
    return U_SUCCESS(status) && nfd->getDecomposition(last, parts);
}

bool isMark(UChar32 c) {
    const int type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// Whether Backspace after `cluster` takes back one character rather than all of it: decided
// by its last character in the scripts of India and Sri Lanka (and for the Arabic letters
// taken whole), else by the last character it holds that is no mark.
bool takesOneCharacter(std::string_view cluster) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(cluster.data());
    const auto length = static_cast<std::int32_t>(cluster.size());
    UChar32 base = -1;
    UChar32 last = -1;
    for (std::int32_t i = 0; i < length;) {
        U8_NEXT(bytes, i, length, last);
        if (last < 0) return false;
        if (base < 0 || !isMark(last)) base = last;
    }
    if (last < 0) return false;
    if (takenWholeAfter(last)) return false;
    if (last >= 0x0900 && last <= 0x0DFF) return true;
    return !takenWhole(base);
}

}  // namespace

std::vector<std::size_t> caretStops(std::string_view utf8) {
    std::vector<std::size_t> stops{0};
    const std::vector<StopPoint> points = stopPointsOf(utf8);
    int regional = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        regional = points[i - 1].kind == U_GCB_REGIONAL_INDICATOR ? regional + 1 : 0;
        if (stopsBetween(points, i, regional)) stops.push_back(points[i].at);
    }
    if (!utf8.empty()) stops.push_back(utf8.size());
    return stops;
}

std::string afterBackspace(std::string_view cluster) {
    if (!takesOneCharacter(cluster)) return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString decomposed =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(
                           cluster.data(), static_cast<std::int32_t>(cluster.size()))),
                       status);
    if (U_FAILURE(status) || decomposed.isEmpty()) return {};
    decomposed.truncate(decomposed.moveIndex32(decomposed.length(), -1));
    std::string out;
    decomposed.toUTF8String(out);
    return out;
}

std::string afterBackspaceInside(std::string_view part) {
    for (const std::string_view joiner : {"\u200C", "\u200D"}) {
        if (part.ends_with(joiner)) return std::string(part.substr(0, part.size() - joiner.size()));
    }
    return {};
}

}  // namespace rf::menus
