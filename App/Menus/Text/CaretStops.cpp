#include "App/Menus/Text/CaretStops.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "App/Menus/Text/CharacterScript.hpp"

namespace rf::menus {

namespace {

struct StopPoint {
    UChar32 c = 0;
    std::size_t at = 0;
    std::size_t end = 0;
    int kind = U_GCB_OTHER;
};

bool isJoiner(UChar32 c) { return c == 0x200C || c == 0x200D; }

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

// The viramas of those scripts, which a joiner before them binds to the letter after them.
bool isIndicVirama(UChar32 c) {
    switch (c) {
    case 0x094D:
    case 0x09CD:
    case 0x0A4D:
    case 0x0ACD:
    case 0x0B4D:
    case 0x0BCD:
    case 0x0C4D:
    case 0x0CCD:
    case 0x0D4D:
        return true;
    default:
        return false;
    }
}

constexpr UChar32 sinhalaAlLakuna = 0x0DCA;
constexpr UChar32 zeroWidthJoiner = 0x200D;

bool isSinhalaConsonant(UChar32 c) { return c >= 0x0D9A && c <= 0x0DC6; }

// Unicode's grapheme cluster break, with a spacing mark taken from the general category as
// the desktop takes it: every spacing combining mark that does not extend its letter is one,
// and nothing else (so Thai and Lao SARA AM, letters, start a stop).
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

// The runs of one script in `p` as the desktop's text layout itemises a paragraph: a
// character common to several scripts (a digit, a space, a joiner, a mark) belongs to the run it
// stands in, or at a run's start to the script that follows; a line break ends a paragraph. Calls
// `each(first, end, script)` for each run of points [first, end).
template <typename Each>
void forEachScriptRun(const std::vector<StopPoint>& p, Each&& each) {
    std::size_t first = 0;
    UScriptCode run = USCRIPT_COMMON;
    for (std::size_t i = 0; i <= p.size(); ++i) {
        const bool lineBreak = i < p.size() && isControl(p[i].kind);
        const UScriptCode script = i < p.size() ? scriptOf(p[i].c) : USCRIPT_COMMON;
        const bool shared = script == USCRIPT_COMMON || script == USCRIPT_INHERITED;
        if (i == p.size() || lineBreak || (!shared && run != USCRIPT_COMMON && script != run)) {
            if (i > first) each(first, i, run);
            first = lineBreak ? i + 1 : i;
            run = lineBreak ? USCRIPT_COMMON : script;
            continue;
        }
        if (!shared) run = script;
    }
}

// The desktop's own stops in runs of the scripts of India and Sri Lanka, from the points
// [first, end) of one run: `stop[i]` whether a stop stands before point i. In the scripts of
// India a joiner binds the character before it and the one after it (and the letter after a
// virama that follows it); in Sinhala a virama (al-lakuna) and a joiner, in either order, bind
// the consonant after them into one ligature, and where no such ligature is being made a stop
// stands after the virama.
void tailorIndicRun(const std::vector<StopPoint>& p, std::size_t first, std::size_t end,
                    UScriptCode script, std::vector<bool>& stop) {
    const auto at = [&](std::size_t i) { return i < end ? p[i].c : 0; };
    if (isIndicScript(script)) {
        for (std::size_t i = first + 1; i < end; ++i) {
            if (!isJoiner(p[i].c)) continue;
            stop[i] = false;
            if (i + 1 < end) stop[i + 1] = false;
            if (i + 2 < end && isIndicVirama(p[i + 1].c)) stop[i + 2] = false;
        }
    } else if (script == USCRIPT_SINHALA) {
        bool ligature = false;
        for (std::size_t i = first; i < end; ++i) {
            const UChar32 c = p[i].c;
            const UChar32 before = i > first ? p[i - 1].c : 0;
            if ((c == sinhalaAlLakuna && at(i + 1) == zeroWidthJoiner) ||
                (c == zeroWidthJoiner && at(i + 1) == sinhalaAlLakuna)) {
                stop[i] = stop[i + 1] = false;
                ligature = true;
            } else if (ligature && (before == zeroWidthJoiner || before == sinhalaAlLakuna) &&
                       isSinhalaConsonant(c)) {
                stop[i] = false;
                ligature = false;
            } else if (!ligature && before == sinhalaAlLakuna && c != zeroWidthJoiner) {
                stop[i] = true;
            }
        }
    }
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
// or a flag. The ranges are the blocks for which GTK's entries and text views take a whole
// cluster back: Basic Latin to IPA Extensions (U+0000 to U+02AF), Greek and Coptic to
// Cyrillic Supplement (U+0370 to U+052F), Latin Extended Additional and Greek Extended
// (U+1E00 to U+1FFF), Hiragana and Katakana (U+3041 to U+30FF) and the Hangul syllables
// (U+AC00 to U+D7A3).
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
// Backspace takes whole; and a vowel sign written in two parts. As GTK's entries take them
// back whole: the Arabic alef with madda to yeh with hamza (U+0622 to U+0626), Devanagari's
// RRA (U+0931) and its nukta letters (U+0958 to U+095F), Bengali's (U+09DC to U+09DF),
// Gurmukhi's LLA, SHA and nukta letters (U+0A33, U+0A36, U+0A59 to U+0A5E); and, from
// Devanagari to Malayalam (U+0900 to U+0D7F), a vowel sign that decomposes into two.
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
    // From Devanagari to Sinhala (U+0900 to U+0DFF) GTK takes back the last character typed,
    // whatever the cluster's base.
    if (last >= 0x0900 && last <= 0x0DFF) return true;
    return !takenWhole(base);
}

// Whether a stop stands before each point of `points` (and at their end) by Unicode's rules, as
// the desktop takes them before its own for the scripts of India and Sri Lanka.
std::vector<bool> clusterBreaks(const std::vector<StopPoint>& points) {
    std::vector<bool> stop(points.size() + 1, true);
    int regional = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        regional = points[i - 1].kind == U_GCB_REGIONAL_INDICATOR ? regional + 1 : 0;
        stop[i] = stopsBetween(points, i, regional);
    }
    return stop;
}

}  // namespace

std::vector<std::size_t> caretStops(std::string_view utf8) {
    const std::vector<StopPoint> points = stopPointsOf(utf8);
    // Whether a stop stands before each point; the text's ends are stops whatever comes.
    std::vector<bool> stop = clusterBreaks(points);
    forEachScriptRun(points, [&](std::size_t first, std::size_t end, UScriptCode script) {
        tailorIndicRun(points, first, end, script, stop);
    });
    std::vector<std::size_t> stops{0};
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (stop[i]) stops.push_back(points[i].at);
    }
    if (!utf8.empty()) stops.push_back(utf8.size());
    return stops;
}

std::string afterBackspace(std::string_view part, std::string_view following) {
    // No boundary of Unicode's clusters at the caret (inside a cluster, or at a stop only the
    // desktop's own rules make): the desktop takes the whole part back.
    if (!following.empty()) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(following.data());
        std::int32_t next = 0;
        U8_FWD_1(bytes, next, static_cast<std::int32_t>(following.size()));
        const std::string around =
            std::string(part) + std::string(following.substr(0, static_cast<std::size_t>(next)));
        const std::vector<StopPoint> points = stopPointsOf(around);
        const std::vector<bool> breaks = clusterBreaks(points);
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (points[i].at == part.size() && !breaks[i]) return {};
        }
    }
    if (!takesOneCharacter(part)) return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString decomposed =
        nfd->normalize(icu::UnicodeString::fromUTF8(
                           icu::StringPiece(part.data(), static_cast<std::int32_t>(part.size()))),
                       status);
    if (U_FAILURE(status) || decomposed.isEmpty()) return {};
    decomposed.truncate(decomposed.moveIndex32(decomposed.length(), -1));
    std::string out;
    decomposed.toUTF8String(out);
    return out;
}

}  // namespace rf::menus
