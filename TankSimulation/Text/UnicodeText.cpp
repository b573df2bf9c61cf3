#include "TankSimulation/Text/UnicodeText.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace rf::text {
namespace {

struct DecodedScalar {
    char32_t value;
    std::size_t length;
};

// Decodes one scalar at `i` of strictly valid UTF-8; nothing for a malformed sequence.
std::optional<DecodedScalar> decodeAt(std::string_view s, std::size_t i) {
    const CodePointRead read = codePointAt(s, i);
    if (!read.valid) return std::nullopt;
    return DecodedScalar{read.value, read.length};
}

// ICU's normaliser, or null when its data cannot be loaded (the packaged library has it).
const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControlCharacter(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR || isNewline(c) ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_BIDI_CONTROL);
}

// Walks the extended grapheme clusters of valid UTF-8, calling `visit(begin, end)` with byte
// offsets until it returns false.
template <typename Visit>
void forEachCharacter(std::string_view utf8, Visit visit) {
    if (utf8.empty()) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> textHandle(
        utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status),
        &utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
    if (U_SUCCESS(status)) {
        ubrk_setUText(breaks.get(), textHandle.get(), &status);
    }
    if (U_FAILURE(status)) {
        // ICU without its break data cannot happen with the packaged library; fall back to
        // whole scalars so text is never lost.
        for (std::size_t i = 0; i < utf8.size();) {
            const auto scalar = decodeAt(utf8, i);
            const std::size_t next = i + (scalar ? scalar->length : 1);
            if (!visit(i, next)) {
                return;
            }
            i = next;
        }
        return;
    }
    std::size_t begin = 0;
    for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; end = ubrk_next(breaks.get())) {
        const auto endOffset = static_cast<std::size_t>(end);
        if (!visit(begin, endOffset)) {
            return;
        }
        begin = endOffset;
    }
}

}  // namespace

CodePointRead codePointAt(std::string_view utf8, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    // The sequence's length and the range its second byte must be in: that byte alone rules
    // out overlong forms, surrogates and what lies beyond U+10FFFF.
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A continuation byte, an overlong lead (C0, C1) or one beyond U+10FFFF.
        return {0xFFFD, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= utf8.size()) return {0xFFFD, k, false};
        const unsigned char c = byte(at + k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return {0xFFFD, k, false};
        value = (value << 6) | (c & 0x3Fu);
    }
    return {value, length, true};
}

namespace {

bool isSeparator(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

bool isWhitespaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || isSeparator(c);
}

bool isLayoutWhiteSpace(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || isSeparator(c);
}

bool hangsAtLineEnd(char32_t c) { return c == '\t' || isSeparator(c); }

bool separatesTypedWords(char32_t c) { return c == ' ' || c == '\t' || c == '\n'; }

bool startsCodePoint(std::string_view utf8, std::size_t at) {
    return at >= utf8.size() || !U8_IS_TRAIL(static_cast<unsigned char>(utf8[at]));
}

std::size_t codePointStart(std::string_view utf8, std::size_t at) {
    if (at >= utf8.size()) return utf8.size();
    while (at > 0 && !startsCodePoint(utf8, at)) --at;
    return at;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto scalar = decodeAt(bytes, i);
        if (!scalar) {
            return false;
        }
        i += scalar->length;
    }
    return true;
}

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    return isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    forEachCharacter(utf8, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const CodePointRead read = codePointAt(utf8, i);
        units += read.value > 0xFFFF ? 2 : 1;
        i += read.length;
    }
    return units;
}

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seenContent = false;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto scalar = decodeAt(utf8, i);
        const std::size_t length = scalar ? scalar->length : 1;
        if (!scalar || !isWhitespaceOrNewline(scalar->value)) {
            if (!seenContent) {
                begin = i;
                seenContent = true;
            }
            end = i + length;
        }
        i += length;
    }
    return seenContent ? std::string(utf8.substr(begin, end - begin)) : std::string();
}

std::string withoutControlCharacters(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    // Controls never join a cluster with what surrounds them, so a cluster that starts with
    // one is that control alone; a cluster holding invalid bytes goes whole.
    forEachCharacter(text, [&](std::size_t begin, std::size_t end) {
        const std::string_view character = text.substr(begin, end - begin);
        const auto first = decodeAt(text, begin);
        if (first && !isControlCharacter(first->value) && isValidUtf8(character)) {
            kept.append(character);
        }
        return true;
    });
    return kept;
}

std::string withControlsEscaped(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    const auto escape = [&](std::string_view bytes) {
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            result += '%';
            result += hex[byte >> 4];
            result += hex[byte & 0xFu];
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = decodeAt(text, i);
        const std::size_t length = scalar ? scalar->length : 1;
        const std::string_view bytes = text.substr(i, length);
        if (!scalar || scalar->value == '%' || isControlCharacter(scalar->value)) {
            escape(bytes);
        } else {
            result.append(bytes);
        }
        i += length;
    }
    return result;
}

std::string collapsedWhitespace(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t runBegin = 0;
    std::size_t runLength = 0;   // characters in the run of white space before `i`
    bool runIsOneSpace = false;  // the run is one space character that may stay as it is
    const auto endRun = [&](std::size_t runEnd) {
        if (runLength == 1 && runIsOneSpace) {
            result.append(text.substr(runBegin, runEnd - runBegin));
        } else if (runLength > 0) {
            result += ' ';
        }
        runLength = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = decodeAt(text, i);
        const std::size_t length = scalar ? scalar->length : 1;
        if (scalar && isWhitespaceOrNewline(scalar->value)) {
            if (runLength == 0) {
                runBegin = i;
                runIsOneSpace =
                    u_charType(static_cast<UChar32>(scalar->value)) == U_SPACE_SEPARATOR;
            }
            ++runLength;
        } else {
            endRun(i);
            result.append(text.substr(i, length));
        }
        i += length;
    }
    endRun(text.size());
    return result;
}

std::vector<std::string> splitLines(std::string_view utf8) {
    std::vector<std::string> pieces;
    std::size_t pieceBegin = 0;
    forEachCharacter(utf8, [&](std::size_t begin, std::size_t end) {
        const auto first = decodeAt(utf8, begin);
        if (first && isNewline(first->value)) {
            if (begin > pieceBegin) {
                pieces.emplace_back(utf8.substr(pieceBegin, begin - pieceBegin));
            }
            pieceBegin = end;
        }
        return true;
    });
    if (pieceBegin < utf8.size()) {
        pieces.emplace_back(utf8.substr(pieceBegin));
    }
    return pieces;
}

bool isComposed(std::string_view utf8) {
    const icu::Normalizer2* normalizer = nfc();
    if (normalizer == nullptr) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool normalized = normalizer->isNormalizedUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), status);
    return U_FAILURE(status) || normalized;
}

std::string composed(std::string_view utf8) {
    const icu::Normalizer2* normalizer = nfc();
    if (normalizer == nullptr) {
        return std::string(utf8);
    }
    std::string result;
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(utf8.size()));
    UErrorCode status = U_ZERO_ERROR;
    normalizer->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                              sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(utf8);
    return result;
}

bool isCombiningMark(char32_t c) {
    // Below U+0300 there are none; most text never needs the property table.
    if (c < 0x0300) return false;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// ---- The bound of a character ----------------------------------------------------------------

namespace {

// The non-starters a code point's compatibility decomposition starts and ends with, and
// whether it holds nothing else: what the stream-safe rule counts of it.
struct NonStarters {
    std::size_t leading = 0;
    std::size_t trailing = 0;
    bool only = false;
};

const icu::Normalizer2* nfkd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

NonStarters nonStartersOf(char32_t c) {
    // ASCII and the C1 controls neither decompose nor combine.
    if (c < 0xA0) return {};
    const auto point = static_cast<UChar32>(c);
    const icu::Normalizer2* normalizer = nfkd();
    icu::UnicodeString decomposition;
    if (normalizer == nullptr || !normalizer->getDecomposition(point, decomposition)) {
        const std::size_t nonStarter = u_getCombiningClass(point) != 0 ? 1 : 0;
        return {nonStarter, nonStarter, nonStarter == 1};
    }
    NonStarters counts;
    bool startersSeen = false;
    for (int32_t i = 0; i < decomposition.length(); i = decomposition.moveIndex32(i, 1)) {
        if (u_getCombiningClass(decomposition.char32At(i)) == 0) {
            startersSeen = true;
            counts.trailing = 0;
            continue;
        }
        ++counts.trailing;
        if (!startersSeen) ++counts.leading;
    }
    counts.only = !startersSeen;
    return counts;
}

using BreakIterator = std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>;

BreakIterator characterBreaks() {
    UErrorCode status = U_ZERO_ERROR;
    BreakIterator breaks(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
    if (U_FAILURE(status)) breaks.reset();
    return breaks;
}

// The character boundaries ICU finds in a text after its start, one at a time, as byte
// offsets (its end the last): ICU reads only as far as the boundaries asked for. Each code
// point is a character of its own where ICU has no break data.
class Boundaries final {
public:
    Boundaries(UBreakIterator* breaks, std::string_view utf8) : breaks_(breaks), utf8_(utf8) {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(&storage_, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
        if (breaks_ != nullptr) ubrk_setUText(breaks_, text_, &status);
        if (U_FAILURE(status)) breaks_ = nullptr;
    }
    ~Boundaries() {
        if (breaks_ != nullptr) {
            UErrorCode status = U_ZERO_ERROR;
            ubrk_setText(breaks_, nullptr, 0, &status);
        }
        utext_close(text_);
    }
    Boundaries(const Boundaries&) = delete;
    Boundaries& operator=(const Boundaries&) = delete;

    std::optional<std::size_t> next() {
        if (breaks_ != nullptr) {
            const int32_t end = ubrk_next(breaks_);
            if (end == UBRK_DONE) return std::nullopt;
            return static_cast<std::size_t>(end);
        }
        if (at_ >= utf8_.size()) return std::nullopt;
        at_ += codePointAt(utf8_, at_).length;
        return at_;
    }

private:
    UBreakIterator* breaks_;
    std::string_view utf8_;
    UText storage_ = UTEXT_INITIALIZER;
    UText* text_ = nullptr;
    std::size_t at_ = 0;
};

// Walks the characters of a text's bounded form (`bounded`), reading only as far as the
// characters asked for need. The code points the stream-safe rule keeps are read into a
// window of many code points, where ICU finds the characters; a character longer than the
// bound keeps its first code points, and each code point after them is asked whether it would
// join them, once for each class ICU's break rules are written in (its grapheme cluster break
// class and whether it is an extended pictographic; rules that also read Indic conjunct
// classes, as later versions of ICU have, need those here too), so that however much follows,
// ICU only ever looks at a window or at one character and one code point.
class BoundedCharacters final {
public:
    explicit BoundedCharacters(std::string_view utf8) : text_(utf8) {}

    // Calls `visit(character)` with each character in order until it returns false; the
    // bytes it is given last until it returns.
    template <typename Visit>
    void walk(Visit visit);

private:
    // Enough to set ICU up once for a long stretch of text, and more than one character.
    static constexpr std::size_t windowCodePoints = 1024;
    static_assert(windowCodePoints > maxCharacterCodePoints);

    // Reads the next code point the stream-safe rule keeps into the window; false at the end.
    bool read();
    void fill() {
        while (starts_.size() < windowCodePoints && read()) {
        }
    }
    // Lets the window's first `count` code points go.
    void drop(std::size_t count);
    std::string_view window(std::size_t from, std::size_t to) const {
        const std::size_t begin = from < starts_.size() ? starts_[from] : window_.size();
        const std::size_t end = to < starts_.size() ? starts_[to] : window_.size();
        return std::string_view(window_).substr(begin, end - begin);
    }
    // Whether the window's code point `index` joins `full_`, a character at the bound.
    bool joinsFull(std::size_t index);

    std::string_view text_;
    std::size_t read_ = 0;
    std::size_t nonStarters_ = 0;
    // The last code point read and its counts: a long run is mostly one code point again.
    char32_t lastRead_ = 0;
    NonStarters lastCounts_;

    std::string window_;
    std::vector<std::size_t> starts_;  // each code point's first byte in the window
    BreakIterator breaks_ = characterBreaks();

    std::string full_;
    // What each class of code point does after `full_`: unknown (-1), breaks (0), joins (1).
    std::array<std::int8_t, 128> joins_{};
    // The code point asked last and its answer.
    std::optional<std::pair<char32_t, bool>> lastAsked_;
    std::string asked_;
    BreakIterator joinBreaks_{nullptr, &ubrk_close};
};

bool BoundedCharacters::read() {
    while (read_ < text_.size()) {
        const CodePointRead point = codePointAt(text_, read_);
        const std::string_view bytes = text_.substr(read_, point.length);
        read_ += point.length;
        const char32_t c = point.valid ? point.value : 0xFFFD;
        if (c != lastRead_) {
            lastRead_ = c;
            lastCounts_ = nonStartersOf(c);
        }
        const NonStarters& counts = lastCounts_;
        if (nonStarters_ + counts.leading > maxNonStartersInARow) continue;
        nonStarters_ = counts.only ? nonStarters_ + counts.leading : counts.trailing;
        starts_.push_back(window_.size());
        window_.append(bytes);
        return true;
    }
    return false;
}

void BoundedCharacters::drop(std::size_t count) {
    if (count >= starts_.size()) {
        window_.clear();
        starts_.clear();
        return;
    }
    const std::size_t bytes = starts_[count];
    window_.erase(0, bytes);
    starts_.erase(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(count));
    for (std::size_t& start : starts_) start -= bytes;
}

bool BoundedCharacters::joinsFull(std::size_t index) {
    const std::string_view bytes = window(index, index + 1);
    const CodePointRead point = codePointAt(bytes, 0);
    const char32_t c = point.valid ? point.value : 0xFFFD;
    if (lastAsked_ && lastAsked_->first == c) return lastAsked_->second;
    const auto point32 = static_cast<UChar32>(c);
    const auto breakClass =
        static_cast<std::size_t>(u_getIntPropertyValue(point32, UCHAR_GRAPHEME_CLUSTER_BREAK));
    const std::size_t key =
        breakClass * 2 + (u_hasBinaryProperty(point32, UCHAR_EXTENDED_PICTOGRAPHIC) ? 1 : 0);
    std::int8_t known = key < joins_.size() ? joins_[key] : -1;
    if (known < 0) {
        asked_.assign(full_).append(bytes);
        if (!joinBreaks_) joinBreaks_ = characterBreaks();
        known = Boundaries(joinBreaks_.get(), asked_).next() == asked_.size() ? 1 : 0;
        if (key < joins_.size()) joins_[key] = known;
    }
    lastAsked_.emplace(c, known == 1);
    return known == 1;
}

template <typename Visit>
void BoundedCharacters::walk(Visit visit) {
    // How many code points of the window ICU is given: after a character longer than the
    // bound, one more than the bound, which shows whether the next one is longer too (a long
    // chain of emoji is many such characters in a row).
    std::size_t scan = windowCodePoints;
    for (;;) {
        fill();
        if (starts_.empty()) return;
        const std::size_t scanned = std::min(scan, starts_.size());
        const bool more = scanned < starts_.size() || read_ < text_.size();
        scan = windowCodePoints;
        Boundaries boundaries(breaks_.get(), window(0, scanned));
        std::size_t from = 0;  // the first code point of the character found next
        std::size_t to = 0;
        while (const std::optional<std::size_t> boundary = boundaries.next()) {
            while (to < scanned && starts_[to] < *boundary) ++to;
            if (to - from <= maxCharacterCodePoints) {
                // A character that reaches the end of what ICU was given may go on past it:
                // it is found again at the start of the next window.
                if (to == scanned && more) break;
                if (!visit(window(from, to))) return;
                from = to;
                continue;
            }
            // Longer than the bound: its first code points, without what would join them.
            full_ = window(from, from + maxCharacterCodePoints);
            joins_.fill(-1);
            lastAsked_.reset();
            std::size_t next = from + maxCharacterCodePoints;
            for (;;) {
                if (next == starts_.size()) {
                    drop(next);
                    next = 0;
                    fill();
                    if (starts_.empty()) break;
                }
                if (!joinsFull(next)) break;
                ++next;
            }
            if (!visit(full_)) return;
            from = next;
            scan = maxCharacterCodePoints + 1;
            break;
        }
        drop(from);
    }
}

}  // namespace

std::string bounded(std::string_view utf8) {
    std::string kept;
    kept.reserve(utf8.size());
    BoundedCharacters(utf8).walk([&](std::string_view character) {
        kept.append(character);
        return true;
    });
    return kept;
}

std::string prefixCharacters(std::string_view utf8, std::size_t maxCharacters) {
    std::string prefix;
    if (maxCharacters == 0) return prefix;
    std::size_t count = 0;
    BoundedCharacters(utf8).walk([&](std::string_view character) {
        prefix.append(character);
        return ++count < maxCharacters;
    });
    return prefix;
}

std::string prefixWholeCharactersFittingBytes(std::string_view utf8, std::size_t maxBytes) {
    std::string prefix;
    BoundedCharacters(utf8).walk([&](std::string_view character) {
        if (prefix.size() + character.size() > maxBytes) return false;
        prefix.append(character);
        return true;
    });
    return prefix;
}

std::string prefixWholeCharactersFittingUtf16(std::string_view utf8, std::size_t maxUnits) {
    std::string prefix;
    std::size_t units = 0;
    BoundedCharacters(utf8).walk([&](std::string_view character) {
        units += utf16Length(character);
        if (units > maxUnits) return false;
        prefix.append(character);
        return true;
    });
    return prefix;
}

}  // namespace rf::text
